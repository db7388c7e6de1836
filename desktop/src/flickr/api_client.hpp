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

struct ApiClient {
  std::string base;                       // the server's origin; paths are appended unchanged
  std::shared_ptr<HttpClient> http;       // the one shared client
  std::shared_ptr<SessionCell> session;   // the one session cell
  std::shared_ptr<SessionStore> store;    // where a refreshed session is saved
  // Serialises token refreshes (never the session lock), shared by every copy.
  std::shared_ptr<std::mutex> refresh_lock = std::make_shared<std::mutex>();
  // Waits between sends after a 429; tests inject a recorder.
  std::function<void(std::chrono::milliseconds)> sleep;
};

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

// Exchanges the refresh token for a new pair and stores it; see the token refresh rules.
Status refresh_tokens(const ApiClient& client);

}  // namespace tw
