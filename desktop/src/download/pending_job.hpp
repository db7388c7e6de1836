// The unfinished run: the request of the last run that started and did not complete, kept as
// "pending_job.json" in the application data folder so the page can offer to resume it.
//
// None of these report a failure to their callers: a run must not stop because its request
// could not be remembered, and a broken file only means there is nothing to resume.
#pragma once

#include <filesystem>
#include <optional>

#include "download/download_request.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"

namespace tw {

inline constexpr std::string_view kPendingJobFile = "pending_job.json";

// The file's path; "unknown path" when there is no data folder. Nothing is created.
Result<std::filesystem::path> pending_job_path(const AppHandle& app);

// Writes the request, as compact JSON, over the file as one step (the old request or the new is
// there whatever happens), creating the data folder when it is missing.
void save_pending_job(const AppHandle& app, const DownloadRequest& req);

// The stored request; none when the file is missing, unreadable, not UTF-8 or not a request.
std::optional<DownloadRequest> load_pending_job(const AppHandle& app);

// Deletes the file; a missing file is fine.
void remove_pending_job(const AppHandle& app);

// What the record means while this process runs a backup (one at a time). From the moment a run
// stores its request until it ends, the record names the run under way. Once that run has run to
// its end it removes the record after its last writes; until then the record names a run that
// has finished, which nothing can resume.
enum class RecordedRun { none, under_way, completing };
void set_recorded_run(RecordedRun state);
RecordedRun recorded_run();

}  // namespace tw
