// The session commands: signing out and restoring the stored session.
//
// Synchronous: they run on the main thread. The session cell's lock is held only as long as
// each step below says.
#pragma once

#include "flickr/app_state.hpp"
#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

// Empties the session cell, deletes the unfinished run and "settings.json" (errors ignored),
// then deletes the stored session; null, or the credential store's error text. The accepted
// terms stay.
Result<Json> logout(const AppHandle& app, AppState& state);

// The signed-in member as a LoginUser, reading the stored session into the empty cell first
// (under the cell's lock); null when there is none. Never fails.
Json restore_session(AppState& state);

}  // namespace tw
