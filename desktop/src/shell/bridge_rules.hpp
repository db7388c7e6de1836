// How the shell judges a message from the page before anything runs: its form, the launch
// token, the page's address and the permission list.
#pragma once

#include <string>
#include <string_view>

#include "platform/json_record.hpp"
#include "platform/result.hpp"
#include "shell/app_config.hpp"

namespace tw {

inline constexpr std::string_view kAppOrigin = "tarnwick://localhost";

// One call as the injected script sends it: {"cmd", "args" | "bytes", "token"}.
struct PageMessage {
  std::string cmd;
  Json args = Json::object();
  bool bytes_payload = false;
  std::string token;
};

// The message, or a line saying why it is not one.
Result<PageMessage> parse_page_message(std::string_view text);

// True for the app's own page: "tarnwick://localhost" and everything under it.
bool is_app_uri(std::string_view uri);

enum class Route { Own, Facility, Refused };

// Where a call goes. Without the launch token, or from a view that shows anything but the app's
// own page, every call is refused (the system's own commands too). A facility command goes on
// only when the permission list grants it to the calling window.
Route judge_call(const PageMessage& message, std::string_view launch_token,
                 std::string_view view_uri, std::string_view window_label,
                 const PermissionList& permissions);

std::string not_allowed_text(std::string_view cmd);  // "Command {} not allowed by ACL"
std::string not_found_text(std::string_view cmd);    // "Command {} not found"

// The reply text the injected script reads: {"ok":true,"value":…} or {"ok":false,"error":…}.
std::string reply_text(const Result<Json>& answer);
std::string reply_text_error(const Json& error);

// A fresh random launch token (hex).
std::string make_launch_token();

}  // namespace tw
