// A backup run in a child process, to be killed or watched from outside: this test binary
// started again with only one disabled test selected, which runs the request it is handed
// through the environment against the parent's stand-in.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "download/backup_fixture.hpp"
#include "download/backup_run.hpp"

extern char** environ;

namespace tw::test {

inline std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Appends the run's last progress event, as a line "event\t{json}", to a file that other
// writers append to as well.
class LastEventLine : public EventSink {
 public:
  explicit LastEventLine(std::string path) : path_(std::move(path)) {}
  void emit(std::string_view name, const Json& payload) override {
    if (name != "download://progress" || !payload.value("done", false)) return;
    const std::string line = "event\t" + payload.dump() + "\n";
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  }

 private:
  std::string path_;
};

// The child's body: the request in TW_CHILD_REQUEST, run as the session in TW_CHILD_SESSION
// against TW_CHILD_API with the data folder TW_CHILD_DATA; with TW_CHILD_EVENTS, its last event
// goes there.
inline void run_child_from_environment() {
  auto http = HttpClient::create();
  ASSERT_TRUE(http);
  auto session = session_from_json_text(env_text("TW_CHILD_SESSION"));
  ASSERT_TRUE(session);
  AppState state;
  state.session = std::make_shared<SessionCell>();
  state.session->value = *session;
  state.api.base = env_text("TW_CHILD_API");
  state.api.http = *http;
  state.api.session = state.session;
  state.cancel = std::make_shared<std::atomic<bool>>(false);
  AppHandle app;
  app.data_dir = DataDir::at(env_text("TW_CHILD_DATA"));
  if (const std::string events = env_text("TW_CHILD_EVENTS"); !events.empty()) {
    app.events = std::make_shared<LastEventLine>(events);
  }
  auto req = deserialize_download_request(parse_strict(env_text("TW_CHILD_REQUEST")).value());
  ASSERT_TRUE(req);
  ASSERT_TRUE(download_albums(app, state, *req));
}

// Starts the disabled test `child_test` (Suite.DISABLED_Name) of this binary with `vars`
// ("NAME=value") added to the environment; its standard output goes nowhere. The child's
// process id.
inline pid_t spawn_test_child(const std::string& child_test, std::vector<std::string> vars) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args{self, "--gtest_also_run_disabled_tests",
                                "--gtest_filter=" + child_test};
  // A name given twice is not taken the same way by every reader (the dynamic loader takes the
  // last), so the parent's own value of a name set here is left out.
  auto set_here = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const auto& v : vars) {
      if (v.starts_with(name) && v.size() > name.size() && v[name.size()] == '=') return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!set_here(*e)) vars.emplace_back(*e);
  }
  std::vector<char*> argv, envp;
  for (auto& a : args)
    argv.push_back(a.data());
  for (auto& v : vars)
    envp.push_back(v.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Starts the disabled test `child_test` on `req` as the parent's signed-in session against
// `api`, with `extra` ("NAME=value") added to the environment. The child's process id.
inline pid_t spawn_child_run(const std::string& child_test, const AppState& parent,
                             const std::string& api, const std::filesystem::path& data,
                             const DownloadRequest& req, std::vector<std::string> extra = {}) {
  Session session;
  {
    std::lock_guard guard(parent.session->lock);
    session = *parent.session->value;
  }
  std::vector<std::string> vars{"TW_CHILD_SESSION=" + session_to_json_text(session),
                                "TW_CHILD_API=" + api, "TW_CHILD_DATA=" + data.string(),
                                "TW_CHILD_REQUEST=" + serialize_download_request(req)};
  for (auto& e : extra)
    vars.push_back(std::move(e));
  return spawn_test_child(child_test, std::move(vars));
}

// The environment that preloads the sync watcher (sync_watch.cpp) into a child, logging to
// `log`.
inline std::vector<std::string> watched_environment(const std::filesystem::path& log) {
  // An instrumented build's runtime must come first, but the watcher is preloaded before it.
  return {std::string("LD_PRELOAD=") + TW_SYNC_WATCH, "TW_SYNC_LOG=" + log.string(),
          "ASAN_OPTIONS=" + env_text("ASAN_OPTIONS") + ":verify_asan_link_order=0"};
}

// Waits for `child`, at most tw::test::kFailureBound (then it is killed); its wait status.
inline int wait_for_child(pid_t child) {
  int status = 0;
  for (auto until = std::chrono::steady_clock::now() + kFailureBound;
       std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    if (::waitpid(child, &status, WNOHANG) == child) return status;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  ADD_FAILURE() << "the child did not end in time";
  return status;
}

}  // namespace tw::test
