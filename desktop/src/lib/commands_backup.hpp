// The backup commands that steer the engine from the page: stopping a run, the unfinished run
// and the estimate of what a folder already holds.
//
// Synchronous: they run on the main thread while a run may go on in a task. None fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "download/estimate.hpp"
#include "flickr/app_state.hpp"
#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"

namespace tw {

// Sets the cancel flag; the running backup stops at its next check. Null.
Json cancel_download(AppState& state);

// The stored unfinished run as the page reads it, or null when there is none or it does not
// read as a request.
Json get_pending_job(const AppHandle& app);

// Deletes the unfinished run (a missing file is fine); null.
Json clear_pending_job(const AppHandle& app);

// How many of each album's items its folder under `dest_dir` already holds, in the order of
// `albums`. The owner is `owner_name` unless that is absent or empty; then the signed-in
// member's user name (read under the session lock), or "" when signed out.
Json estimate_backup(AppState& state, const std::string& dest_dir,
                     const std::optional<std::string>& owner_name,
                     const std::vector<EstimateAlbum>& albums);

}  // namespace tw
