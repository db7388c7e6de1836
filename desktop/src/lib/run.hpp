// The program's start: the shared state, the shell with its facilities, the window set-up and
// the dispatcher, the configuration (built on a thread with an 8 MiB stack) and the event loop.
#pragma once

#include <chrono>
#include <memory>

#include "flickr/app_state.hpp"
#include "platform/result.hpp"
#include "shell/app.hpp"

namespace tw {

struct StartOptions {
  bool automation = false;  // let WebKitWebDriver drive the window
};

// The options the program starts with: none, unless it was built for test automation, in which
// case "--automation" (as WebKitWebDriver passes it) is honoured.
StartOptions start_options(int argc, char** argv);

// The empty session cell, the API client with the one HTTP client, the cancel flag and the
// state that holds them; "failed to build HTTP client: " and the client's error when the
// client cannot be built.
Result<std::shared_ptr<AppState>> make_app_state();

// The shell builder with the dialog, updater and process facilities, `state` as managed state,
// the window set-up hook and the dispatcher.
AppBuilder make_app_builder(const std::shared_ptr<AppState>& state);

// Builds the application configuration on a thread whose stack is 8 MiB and waits for it.
Result<AppConfig> build_config_on_thread();

// Ends the process at once with `code` after flushing the standard streams; threads still
// running (a backup's) are not waited for.
[[noreturn]] void end_process(int code);

// How long an ending program waits for a backup run's last writes.
inline constexpr std::chrono::milliseconds kFinalWritesLimit{5000};

// Ends the process with `code` once no backup run is in its last writes (attribution tables,
// reports, manifests, the removal of the unfinished run), waiting at most `limit` for them. A
// run that is still listing, preparing or downloading is not waited for: it is offered again
// at the next start.
[[noreturn]] void end_after_final_writes(int code,
                                         std::chrono::milliseconds limit = kFinalWritesLimit);

// Runs the program and ends the process with its exit code: 0 after the window closed or
// quit_app, 101 after a start-up failure (one line on standard error). The process ends as
// soon as the event loop has, unless a backup run is writing its reports and manifests; the
// window is gone while it waits for them.
[[noreturn]] void run(const StartOptions& options = {});

}  // namespace tw
