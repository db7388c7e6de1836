// The sign-in: a loopback listener, a request token from the API server, the user's consent in
// the browser, the verifier back through the callback, the session from the server, stored and
// installed; then the terms upload when terms were accepted.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "flickr/app_state.hpp"
#include "flickr/session.hpp"
#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

// The answer to "/auth/request".
struct RequestResp {
  std::string oauth_token;
  std::string request_secret;
  std::string authorize_url;  // opened in the browser
  bool operator==(const RequestResp&) const = default;
};

// The answer to "/auth/access"; the same keys as Session, the last three optional.
struct AccessResp {
  std::string token;
  std::string token_secret;
  std::string user_nsid;
  std::string username;
  std::string fullname;
  std::string access_token;
  std::string refresh_token;
  bool operator==(const AccessResp&) const = default;
};

// One JSON object, keys compared exactly, others skipped, none twice, every value a text.
Result<RequestResp> request_resp_from_json_text(std::string_view text);
Result<AccessResp> access_resp_from_json_text(std::string_view text);

// The server's authorisation address may be opened only when it is an absolute https address
// with a host (http too when the API base itself is http); the reason otherwise.
Status check_authorize_url(std::string_view url, std::string_view api_base);

// Runs the whole sign-in on the calling thread; the wait for the browser runs on a thread of its
// own. Completes only when the browser comes back to the callback address (or a stage fails).
Result<LoginUser> login(const AppHandle& app, AppState& state);

}  // namespace tw
