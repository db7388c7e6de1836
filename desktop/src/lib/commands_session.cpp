#include "lib/commands_session.hpp"

#include <filesystem>
#include <mutex>

#include "download/pending_job.hpp"
#include "lib/local_store.hpp"

namespace tw {

Result<Json> logout(const AppHandle& app, AppState& state) {
  {
    std::lock_guard lock(state.session->lock);
    state.session->value.reset();
  }
  remove_pending_job(app);
  if (auto settings = settings_path(app)) {
    std::error_code ignored;
    std::filesystem::remove(*settings, ignored);
  }
  return nullptr;
}

Json restore_session(AppState& state) {
  std::lock_guard lock(state.session->lock);
  if (!state.session->value) return nullptr;
  return login_user_to_json(login_user_from_session(*state.session->value));
}

}  // namespace tw
