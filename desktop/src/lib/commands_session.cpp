#include "lib/commands_session.hpp"

#include <filesystem>
#include <mutex>

#include "download/pending_job.hpp"
#include "flickr/session_store.hpp"
#include "lib/local_store.hpp"

namespace tw {

Result<Json> logout(const AppHandle& app, AppState& state) {
  // A sign-in writes the store and then fills the cell under the sign-in lock; a sign-out in
  // between would leave its session in the cell with nothing stored, or stored with an empty
  // cell. Taken first, as the sign-in and the refresh take it.
  std::unique_lock<std::mutex> signin;
  if (state.api.signin_lock) signin = std::unique_lock(*state.api.signin_lock);
  {
    std::lock_guard lock(state.session->lock);
    state.session->value.reset();
  }
  remove_pending_job(app);
  if (auto settings = settings_path(app)) {
    std::error_code ignored;
    std::filesystem::remove(*settings, ignored);
  }
  if (!state.api.store) return nullptr;
  if (auto cleared = state.api.store->clear_session(); !cleared) return fail(cleared.error());
  return nullptr;
}

Json restore_session(AppState& state) {
  std::lock_guard lock(state.session->lock);
  // The store is read while the lock is held, so a catalogue command waits for the outcome.
  if (!state.session->value && state.api.store)
    state.session->value = state.api.store->load_session();
  if (!state.session->value) return nullptr;
  return login_user_to_json(login_user_from_session(*state.session->value));
}

}  // namespace tw
