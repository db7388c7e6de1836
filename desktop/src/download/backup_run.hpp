// The backup run behind `download_albums`: list what was chosen, then work through the items in
// batches of 25 — at most four preparations at a time, then at most four downloads at a time,
// never both — and leave attribution tables, reports and manifests behind.
#pragma once

#include <cstddef>
#include <string_view>

#include "download/download_request.hpp"
#include "download/fail_reasons.hpp"
#include "download/prepare.hpp"
#include "flickr/app_state.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"

namespace tw {

inline constexpr size_t kBatchSize = 25;
inline constexpr size_t kParallelPreparations = 4;
inline constexpr size_t kParallelDownloads = 4;

inline constexpr std::string_view kAlreadyRunning = "a backup is already running";

// "{failed} file(s) failed: {reason}", "… (mostly: {reason})" or "{failed} file(s) failed".
std::string failure_summary(uint64_t failed, const std::vector<FailReason>& sorted);

// Runs one backup to its end; blocks the calling thread. Fails with "not logged in", "a backup
// is already running", an album listing's error or "reauth_required"; item failures are
// reported through the progress events and the reports, not here.
Status download_albums(const AppHandle& app, AppState& state, DownloadRequest req);

}  // namespace tw
