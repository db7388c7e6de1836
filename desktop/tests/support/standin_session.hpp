// Sessions and application states on the stand-in server, for the suites that sign a member in.
// Header-only: it needs the stand-in and the flickr unit, which the support library does not
// link.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "flickr/app_state.hpp"
#include "flickr/session.hpp"
#include "platform/http_client.hpp"
#include "platform/result.hpp"
#include "standin/server.hpp"

namespace tw::test {

// The session the sign-in would install for a server pair.
inline Session to_session(const standin::Grant& g) {
  return Session{g.token,    g.token_secret, g.user_nsid,    g.username,
                 g.fullname, g.access_token, g.refresh_token};
}

// Puts a fresh server pair for the member into the cell and gives the session.
inline Session sign_in_on(standin::Server& server, SessionCell& cell, std::string_view nsid) {
  Session session = to_session(server.grant_for(nsid));
  std::lock_guard guard(cell.lock);
  cell.value = session;
  return session;
}

// An application state on `base` through a fresh HTTP client: one empty cell shared by the
// state and its client, no store, no waits after a 429, the cancel flag down.
inline Result<AppState> app_state_on(std::string base) {
  auto http = HttpClient::create();
  if (!http) return fail(http.error());
  AppState state;
  state.session = std::make_shared<SessionCell>();
  state.api.base = std::move(base);
  state.api.http = *http;
  state.api.session = state.session;
  state.api.sleep = [](std::chrono::milliseconds) {};
  state.cancel = std::make_shared<std::atomic<bool>>(false);
  return state;
}

}  // namespace tw::test
