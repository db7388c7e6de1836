// The signed-in session, the one cell that holds it, and its lasting copy in the secret store.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

struct Session {
  std::string token;
  std::string token_secret;
  std::string user_nsid;
  std::string username;
  std::string fullname;
  std::string access_token;
  std::string refresh_token;
  bool operator==(const Session&) const = default;
};

struct LoginUser {
  std::string user_nsid;
  std::string username;
  std::string fullname;
  bool operator==(const LoginUser&) const = default;
};

// One lockable optional Session; empty means signed out. Hold the lock only to copy, replace
// or empty the content, never across a wait for the network.
struct SessionCell {
  std::mutex lock;
  std::optional<Session> value;
};

// A copy of the cell's content, taken under its lock.
std::optional<Session> clone_session(SessionCell& cell);

LoginUser login_user_from_session(const Session& s);
Json login_user_to_json(const LoginUser& u);

// Compact JSON with the seven keys in field order.
std::string session_to_json_text(const Session& s);
// One JSON object; the two server tokens default to "" when absent; null is an error.
Result<Session> session_from_json_text(std::string_view text);

}  // namespace tw
