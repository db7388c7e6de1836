// The client of the Tarnwick API server: Flickr method calls through "/api" and other server
// requests, with bearer authorisation, one token refresh per call, waits after 429 and one line
// of error text per failure. All operations block the calling thread; call them from a task.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "flickr/session.hpp"
#include "platform/http_client.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

class SessionStore;

// Every request to the server carries this limit for its whole exchange.
inline constexpr std::chrono::milliseconds kServerRequestTimeout{30'000};

struct ApiClient {
  std::string base;                      // the server's origin; paths are appended unchanged
  std::shared_ptr<HttpClient> http;      // the one shared client
  std::shared_ptr<SessionCell> session;  // the one session cell
  std::shared_ptr<SessionStore> store;   // where a refreshed session is saved
  // Serialises token refreshes (never the session lock), shared by every copy.
  std::shared_ptr<std::mutex> refresh_lock = std::make_shared<std::mutex>();
  // Held by a sign-in across its store write and its install into the cell, and by a refresh
  // across its write into the cell and the store, so that the store and the cell end up with
  // the same session. Always taken before the session lock; shared by every copy.
  std::shared_ptr<std::mutex> signin_lock = std::make_shared<std::mutex>();
  // Waits between sends after a 429; tests inject a recorder.
  std::function<void(std::chrono::milliseconds)> sleep;
  // The limit of each request to the server (method calls, other requests, the refresh and
  // the sign-in's two requests); tests shorten it.
  std::chrono::milliseconds request_timeout = kServerRequestTimeout;
};

// Redirects of requests to the server carry tokens in their bodies: they are followed only to
// https, or also to http when the base itself is http (the stand-in in tests).
RedirectRule api_redirect_rule(std::string_view base);

// The access token of the session in the cell, copied under its lock; "" when signed out.
std::string bearer_token(const ApiClient& client);

// Relays one Flickr method; Flickr's JSON answer or an error text ("network error: …",
// "bad response: …", "reauth_required", "rate limited by Flickr; gave up after retries",
// "worker error: …", "flickr error: …").
Result<Json> call_method(const ApiClient& client, const Session& session, std::string_view method,
                         const Json& params);

// Any other request to the server (the terms upload); the JSON answer (null when not JSON).
Result<Json> server_request(const ApiClient& client, std::string_view http_method,
                            std::string_view path, const Json& body);

// Exchanges the refresh token held in the cell for a new pair, writes it into the cell and the
// store. The answer is written only while the cell still holds the session whose refresh token
// was sent (a sign-out, or a sign-out and another sign-in, meanwhile drops it; the refresh still
// succeeds). Takes `refresh_lock`, so refreshes never overlap, and writes under `signin_lock`,
// so a sign-in's store write and install are never split. Texts: "no refresh token",
// "network error: …", "refresh rejected", "bad refresh response: …".
Status refresh_tokens(const ApiClient& client);

// The send loop's refresh after a 401: under `refresh_lock`, refreshes only when the cell still
// carries `sent_access_token`; when another call has renewed it meanwhile, succeeds at once so
// that the caller resends with the new token.
Status refresh_unless_renewed(const ApiClient& client, std::string_view sent_access_token);

}  // namespace tw
