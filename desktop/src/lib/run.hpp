// The program's start: the shared state, the shell with its facilities, the window set-up and
// the dispatcher, the configuration (built on a thread with an 8 MiB stack) and the event loop.
#pragma once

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
// state that holds them; "failed to build HTTP client: …" when the client cannot be built.
Result<std::shared_ptr<AppState>> make_app_state();

// The shell builder with the dialog, updater and process facilities, `state` as managed state,
// the window set-up hook and the dispatcher.
AppBuilder make_app_builder(const std::shared_ptr<AppState>& state);

// Builds the application configuration on a thread whose stack is 8 MiB and waits for it.
Result<AppConfig> build_config_on_thread();

// Ends the process at once with `code` after flushing the standard streams; threads still
// running (a backup's) are not waited for.
[[noreturn]] void end_process(int code);

// Runs the program and ends the process with its exit code: 0 after the window closed or
// quit_app, 101 after a start-up failure (one line on standard error). The process ends as
// soon as the event loop has, even while a backup's threads still run.
[[noreturn]] void run(const StartOptions& options = {});

}  // namespace tw
