// The first step of every browsing command: a copy of the session, or "not logged in".
#pragma once

#include "flickr/session.hpp"
#include "platform/result.hpp"

namespace tw {

// A copy of the cell's session taken under its lock (never held across a request), or
// "not logged in" when nobody is signed in.
inline Result<Session> signed_in_session(SessionCell& cell) {
  std::optional<Session> copy = clone_session(cell);
  if (!copy) return fail("not logged in");
  return std::move(*copy);
}

}  // namespace tw
