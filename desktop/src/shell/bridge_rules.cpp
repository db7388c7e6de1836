/*
 * Implements the checks and reply formats of the page bridge. parse_page_message turns the
 * injected script's text into a PageMessage, and judge_call picks its Route from the launch token,
 * the view's address and the PermissionList. reply_text and reply_text_error frame the answer as
 * JSON, and make_launch_token makes the token judge_call compares against.
 */
#include "shell/bridge_rules.hpp"

#include <sodium.h>

namespace tw {

Result<PageMessage> parse_page_message(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc) return fail("malformed message: " + doc.error());
  if (!doc->is_object()) return fail("malformed message: not an object");
  PageMessage m;
  const Json* cmd = json_at(*doc, "/cmd");
  if (!cmd || !cmd->is_string()) return fail("malformed message: no command name");
  m.cmd = cmd->get<std::string>();
  // A missing or non-text token stays empty, which judge_call refuses because its length cannot
  // match a non-empty launch token.
  if (const Json* token = json_at(*doc, "/token"); token && token->is_string()) {
    m.token = token->get<std::string>();
  }
  // "bytes" wins over "args": args becomes an empty object, and bytes_payload is true only for an
  // array. A missing or null "args" keeps the empty-object default.
  if (const Json* bytes = json_at(*doc, "/bytes")) {
    m.bytes_payload = bytes->is_array();
    m.args = Json::object();
  } else if (const Json* args = json_at(*doc, "/args"); args && !args->is_null()) {
    m.args = *args;
  }
  return m;
}

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  // "tarnwick://localhost.evil" or "tarnwick://localhost:8080" name other origins.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

Route judge_call(const PageMessage& message, std::string_view launch_token,
                 std::string_view view_uri, std::string_view window_label,
                 const PermissionList& permissions) {
  // Lengths are compared first because sodium_memcmp needs equal sizes, and it then takes the same
  // time wherever the bytes differ. An empty launch token refuses every call.
  if (launch_token.empty() || message.token.size() != launch_token.size() ||
      sodium_memcmp(message.token.data(), launch_token.data(), launch_token.size()) != 0) {
    return Route::Refused;
  }
  const bool local = is_app_uri(view_uri);
  if (!local) return Route::Refused;
  // Only "plugin:" names consult the permission list; any other name goes to the shell's own
  // commands.
  if (message.cmd.starts_with("plugin:")) {
    return permissions.allows(message.cmd, window_label, local) ? Route::Facility : Route::Refused;
  }
  return Route::Own;
}

std::string not_allowed_text(std::string_view cmd) {
  return "Command " + std::string(cmd) + " not allowed by ACL";
}

std::string not_found_text(std::string_view cmd) {
  return "Command " + std::string(cmd) + " not found";
}

std::string reply_text(const Result<Json>& answer) {
  // The failure's line becomes a JSON string under "error".
  if (!answer) return reply_text_error(Json(answer.error()));
  Json reply = Json::object();
  reply["ok"] = true;
  reply["value"] = *answer;
  return dump_compact(reply);
}

std::string reply_text_error(const Json& error) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = error;
  return dump_compact(reply);
}

std::string make_launch_token() {
  // If libsodium cannot start, the empty token makes judge_call refuse every call.
  if (sodium_init() < 0) return {};
  // 24 random bytes give a 48-character hex token; hex has one more byte for the terminator.
  unsigned char raw[24];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

}  // namespace tw
