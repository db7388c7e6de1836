/*
 * Looks up command arguments in the page's JSON object and turns every failure into one text that
 * names the key and the command. optional and required find the value and refuse a bytes payload.
 * text, opt_text and opt_u32 then check its type.
 */
#include "lib/command_args.hpp"

namespace tw {

CommandArgs::CommandArgs(std::string_view command, const Json& args, bool bytes_payload)
    : command_(command), args_(args), bytes_(bytes_payload) {}

std::string CommandArgs::error(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ +
         "`: " + std::string(reason);
}

Result<const Json*> CommandArgs::optional(std::string_view key) const {
  if (bytes_) {
    return fail(error(key, "command " + command_ + " expected a value for key " + std::string(key) +
                               " but the IPC call used a bytes payload"));
  }
  // An argument that is not an object reads as every key absent.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(key));
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<const Json*> CommandArgs::required(std::string_view key) const {
  // With a bytes payload this always fails, with optional's message.
  if (bytes_) return optional(key);
  if (args_.is_object()) {
    auto it = args_.find(std::string(key));
    // A present null is returned as found, so text() reports it as a wrong type rather than as
    // missing.
    if (it != args_.end()) return &*it;
  }
  return fail(error(key, "command " + command_ + " missing required key " + std::string(key)));
}

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto v = required(key);
  if (!v) return fail(v.error());
  if (!(*v)->is_string()) return fail(error(key, invalid_type(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::opt_text(std::string_view key) const {
  auto v = optional(key);
  if (!v) return fail(v.error());
  if (!*v) return std::optional<std::string>();
  if (!(*v)->is_string()) return fail(error(key, invalid_type(**v, "a string")));
  return std::optional<std::string>((*v)->get<std::string>());
}

Result<std::optional<uint32_t>> CommandArgs::opt_u32(std::string_view key) const {
  auto v = optional(key);
  if (!v) return fail(v.error());
  if (!*v) return std::optional<uint32_t>();
  const Json& j = **v;
  if (j.is_number_unsigned()) {
    const uint64_t n = j.get<uint64_t>();
    // 4294967295 passes, while 4294967296 fails with that integer in the text.
    if (n <= 0xFFFFFFFFull) return std::optional<uint32_t>(static_cast<uint32_t>(n));
    return fail(error(key, "invalid value: integer `" + std::to_string(n) + "`, expected u32"));
  }
  // An integer not stored as unsigned, such as -1, is refused with its value: "invalid value:
  // integer `-1`, expected u32".
  if (j.is_number_integer()) {
    return fail(error(
        key, "invalid value: integer `" + std::to_string(j.get<int64_t>()) + "`, expected u32"));
  }
  return fail(error(key, invalid_type(j, "u32")));
}

}  // namespace tw
