#include "lib/commands_backup.hpp"

#include <mutex>

#include "download/pending_job.hpp"

namespace tw {

Json cancel_download(AppState& state) {
  state.cancel->store(true, std::memory_order_seq_cst);
  return nullptr;
}

Json get_pending_job(const AppHandle& app) {
  auto job = load_pending_job(app);
  if (!job) return nullptr;
  return download_request_to_json(*job);
}

Json clear_pending_job(const AppHandle& app) {
  remove_pending_job(app);
  return nullptr;
}

}  // namespace tw

namespace tw {

Json estimate_backup(AppState& state, const std::string& dest_dir,
                     const std::optional<std::string>& owner_name,
                     const std::vector<EstimateAlbum>& albums) {
  std::string owner;
  if (owner_name && !owner_name->empty()) {
    owner = *owner_name;
  } else {
    std::lock_guard lock(state.session->lock);
    if (state.session->value) owner = state.session->value->username;
  }
  return estimate_results_to_json(estimate_albums(dest_dir, owner, albums));
}

}  // namespace tw
