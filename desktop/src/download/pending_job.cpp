#include "download/pending_job.hpp"

#include <atomic>

#include "platform/file_io.hpp"

namespace tw {

namespace {
std::atomic<RecordedRun> g_recorded_run{RecordedRun::none};
}  // namespace

void set_recorded_run(RecordedRun state) {
  g_recorded_run.store(state);
}

RecordedRun recorded_run() {
  return g_recorded_run.load();
}

Result<std::filesystem::path> pending_job_path(const AppHandle& app) {
  return app.data_dir.file(kPendingJobFile);
}

void save_pending_job(const AppHandle& app, const DownloadRequest& req) {
  auto path = app.data_dir.file_to_write(kPendingJobFile);
  const std::string text = serialize_download_request(req);
  if (!path) return;
  // Beside and renamed, synced first: a crash or a full disk leaves the earlier request or this
  // one, never a cut text that loads as nothing to resume.
  (void)replace_whole_file(*path, text);
  remove_abandoned_helpers(path->parent_path());
}

std::optional<DownloadRequest> load_pending_job(const AppHandle& app) {
  auto path = pending_job_path(app);
  if (!path) return std::nullopt;
  auto req = read_json_file(*path, deserialize_download_request);
  if (!req) return std::nullopt;
  return std::move(*req);
}

void remove_pending_job(const AppHandle& app) {
  auto path = pending_job_path(app);
  if (!path) return;
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

}  // namespace tw
