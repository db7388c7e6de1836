#include "download/pending_job.hpp"

#include "platform/file_io.hpp"
#include "platform/text.hpp"

namespace tw {

Result<std::filesystem::path> pending_job_path(const AppHandle& app) {
  return app.data_dir.file(kPendingJobFile);
}

void save_pending_job(const AppHandle& app, const DownloadRequest& req) {
  auto path = pending_job_path(app);
  const std::string text = serialize_download_request(req);
  if (path) (void)write_whole_file(*path, text);
}

std::optional<DownloadRequest> load_pending_job(const AppHandle& app) {
  auto path = pending_job_path(app);
  if (!path) return std::nullopt;
  auto text = read_whole_file(*path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto value = parse_strict(*text);
  if (!value) return std::nullopt;
  auto req = deserialize_download_request(*value);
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
