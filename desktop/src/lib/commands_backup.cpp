#include "lib/commands_backup.hpp"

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
