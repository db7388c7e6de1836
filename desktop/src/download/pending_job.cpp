#include "download/pending_job.hpp"

#include "platform/file_io.hpp"

namespace tw {

Result<std::filesystem::path> pending_job_path(const AppHandle& app) {
  return app.data_dir.file(kPendingJobFile);
}

void save_pending_job(const AppHandle& app, const DownloadRequest& req) {
  auto path = app.data_dir.file_to_write(kPendingJobFile);
  const std::string text = serialize_download_request(req);
  if (path) (void)write_whole_file(*path, text);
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
