// The backup commands that steer the engine from the page: stopping a run, the unfinished run
// and the estimate of what a folder already holds.
//
// Synchronous: they run on the main thread while a run may go on in a task. None fails, but for
// the run itself (`run_backup`), which runs as a task.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "download/download_request.hpp"
#include "download/estimate.hpp"
#include "flickr/app_state.hpp"
#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

// The backup run (download_albums), marked as the program's work under way from its start to
// its end, so that a window page starting meanwhile is told of it from its progress event:
// before the run's first event, that it is getting ready.
Status run_backup(const AppHandle& app, AppState& state, DownloadRequest req);

// Sets the cancel flag; the running backup stops at its next check. Null.
Json cancel_download(AppState& state);

// The stored unfinished run as the page reads it, or null when there is none, it does not read
// as a request, or it is the record of a run that has just run to its end.
Json get_pending_job(const AppHandle& app);

// Deletes the unfinished run (a missing file is fine), but for the record of a run under way
// that is not being stopped; null.
Json clear_pending_job(const AppHandle& app, const AppState& state);

// How many of each album's items its folder under `dest_dir` already holds, in the order of
// `albums`. The owner is `owner_name` unless that is absent or empty; then the signed-in
// member's user name (read under the session lock), or "" when signed out.
Json estimate_backup(AppState& state, const std::string& dest_dir,
                     const std::optional<std::string>& owner_name,
                     const std::vector<EstimateAlbum>& albums);

}  // namespace tw
