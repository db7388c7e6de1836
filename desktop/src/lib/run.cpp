#include "lib/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "build_settings.hpp"
#include "download/final_writes.hpp"
#include "flickr/session_store.hpp"
#include "lib/dispatcher.hpp"
#include "lib/main_window.hpp"
#include "platform/http_client.hpp"
#include "platform/secret_store.hpp"
#include "platform/self_update.hpp"
#include "shell/context_data.hpp"
#include "shell/facilities.hpp"
#include "shell/updater_facility.hpp"

namespace tw {

namespace {

constexpr size_t kConfigStackSize = 8 * 1024 * 1024;
constexpr int kStartupFailure = 101;

[[noreturn]] void startup_failure(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  end_process(kStartupFailure);
}

struct ConfigJob {
  Result<AppConfig> result = fail("the configuration thread did not run");
};

void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  job->result = build_app_config(generated_context_data(),
                                 BuildValues{build::kUpdateBase, build::kUpdaterPubkey});
  return nullptr;
}

}  // namespace

void end_process(int code) {
  std::fflush(nullptr);
  // Threads of a running backup are not waited for: photos are written under their ".part"
  // names and manifests are replaced whole, so stopping them here leaves no photo cut short
  // under its final name and no manifest emptied; the unfinished run is offered again.
  ::_exit(code);
}

void end_after_final_writes(int code, std::chrono::milliseconds limit) {
  // Past the limit the writes are cut off: a manifest is replaced whole, so it is left old or
  // new, never half written, and the unfinished run is offered again.
  (void)wait_for_final_writes(limit);
  end_process(code);
}

StartOptions start_options(int argc, char** argv) {
  StartOptions options;
#if TARNWICK_AUTOMATION
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
#else
  (void)argc;
  (void)argv;
#endif
  return options;
}

Result<std::shared_ptr<AppState>> make_app_state() {
  auto session = std::make_shared<SessionCell>();
  auto http = HttpClient::create();
  if (!http) return fail("failed to build HTTP client: " + http.error());
  ApiClient api;
  api.base = build::kApiBase;
  api.http = *http;
  api.session = session;
  api.store = std::make_shared<SessionStore>(desktop_secret_store());
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  return std::make_shared<AppState>(AppState{std::move(api), session, std::move(cancel)});
}

AppBuilder make_app_builder(const std::shared_ptr<AppState>& state) {
  AppBuilder builder;
  builder.plugin("dialog", dialog_facility());
  builder.plugin("updater",
                 updater_facility(UpdaterFacilityOptions{running_program(), state->api.http}));
  builder.plugin("process", process_facility());
  builder.manage(state);
  builder.setup(setup_main_window);
  builder.invoke_handler([state](OwnCommandCall& call) { return invoke_handler(call, state); });
  return builder;
}

Result<AppConfig> build_config_on_thread() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackSize);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_config, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return fail("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  }
  pthread_join(thread, nullptr);
  if (!job.result) {
    return fail("error while creating the generated configuration: " + job.result.error());
  }
  return std::move(job.result);
}

void run(const StartOptions& start) {
  auto state = make_app_state();
  if (!state) startup_failure(state.error());
  AppBuilder builder = make_app_builder(*state);
  ShellOptions options;
  options.automation = start.automation;
  builder.options(std::move(options));
  auto config = build_config_on_thread();
  if (!config) startup_failure(config.error());
  auto app = builder.build(std::move(*config));
  if (!app) startup_failure("error while running the application: " + app.error());
  const int code = (*app)->run();
  // The window goes at once, whichever way the program was asked to end; only the process
  // stays while a run finishes what it leaves behind.
  if (final_writes_under_way()) (*app)->hide_windows();
  end_after_final_writes(code);
}

}  // namespace tw
