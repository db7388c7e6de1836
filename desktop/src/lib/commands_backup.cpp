#include "lib/commands_backup.hpp"

#include <mutex>

#include "download/backup_run.hpp"
#include "download/pending_job.hpp"
#include "download/progress.hpp"
#include "lib/run_end_line.hpp"

namespace tw {

namespace {

// Marks the run from its construction to its end, however it ends, and hands with the end the
// line that tells how it ended (RunEndLine): the run's answer when it came, else that it stopped.
class MarkedWork {
 public:
  MarkedWork(const AppHandle& app, std::string_view event, const Json& starting,
             const DownloadRequest& req)
      : app_(app), event_(event), end_line_(req) {
    if (app_.events) app_.events->work_began(event_, starting);
  }
  ~MarkedWork() {
    if (app_.events) app_.events->work_ended(event_, told_);
  }
  MarkedWork(const MarkedWork&) = delete;
  MarkedWork& operator=(const MarkedWork&) = delete;

  // The run answered `result`.
  void ended(const Status& result) { told_ = end_line_.told(result); }

 private:
  const AppHandle& app_;
  std::string_view event_;
  RunEndLine end_line_;
  std::string told_ = "The backup stopped before it finished.";
};

}  // namespace

Status run_backup(const AppHandle& app, AppState& state, DownloadRequest req) {
  // What the run would say of itself while it lists what was chosen: nothing done, getting ready.
  Progress getting_ready;
  getting_ready.preparing = true;
  MarkedWork marked(app, kProgressEvent, progress_to_json(getting_ready), req);
  Status ran = download_albums(app, state, std::move(req));
  marked.ended(ran);
  return ran;
}

Json cancel_download(AppState& state) {
  state.cancel->store(true, std::memory_order_seq_cst);
  return nullptr;
}

Json get_pending_job(const AppHandle& app) {
  if (recorded_run() == RecordedRun::completing) return nullptr;
  auto job = load_pending_job(app);
  if (!job) return nullptr;
  return download_request_to_json(*job);
}

Json clear_pending_job(const AppHandle& app, const AppState& state) {
  // The record of a run that goes on is what a program closed or killed meanwhile resumes at its
  // next start: an offer dismissed on a page that had not heard of the run yet must not take it.
  // A run being stopped (Cancel stops it, then clears) lets it go.
  if (recorded_run() == RecordedRun::under_way && !state.cancel->load()) return nullptr;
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
