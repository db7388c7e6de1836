// What the suites that open the program's window on an X server of their own share: child
// processes (the server, the window) that end with the test, their environment, and short
// commands' output.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/support.hpp"

namespace tw::test {

using namespace std::chrono_literals;

// A process this suite started, ended (SIGTERM) and reaped when it goes.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (auto& e : env_copy)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, args.data(), envp.data(),
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_DO_NOT_REAP_CHILD |
                                     G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid_, nullptr, &out_, nullptr, &error)) {
      ADD_FAILURE() << argv[0] << ": " << (error ? error->message : "not started");
      if (error) g_error_free(error);
      pid_ = 0;
    }
  }
  ~Child() {
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }

  // The next line of the child's standard output, within the time given.
  std::optional<std::string> line(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  // Waits for the child to end by itself; its exit status, or -1 on the time-out.
  int wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  GPid pid_ = 0;
  int out_ = -1;
  std::string buffer_;
};

inline std::vector<std::string> environment_with(const std::string& display,
                                                 std::initializer_list<std::string> extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).starts_with("DISPLAY=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("DISPLAY=" + display);
  env.insert(env.end(), extra);
  return env;
}

// The standard output of a short command, empty when it fails.
inline std::string output_of(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  std::string text;
  if (g_spawn_sync(nullptr, args.data(), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, &out, nullptr, &status, nullptr) &&
      g_spawn_check_wait_status(status, nullptr)) {
    text = out ? out : "";
  }
  g_free(out);
  return text;
}

// Starts an X server of the test's own with one screen of `screen` ("WxH"); -displayfd has
// it choose a free display and print it, -noreset keeps what the root window is told when a
// client goes. The display's name, empty (with the test failed) when it did not start.
inline std::string start_x_server(std::optional<Child>& server, const std::string& screen) {
  server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", screen + "x24",
                                          "-nolisten", "tcp", "-noreset"},
                 environment_with("", {}));
  if (!server->started()) return {};
  auto number = server->line(kFailureBound);
  if (!number || number->empty()) {
    ADD_FAILURE() << "the X server did not start";
    return {};
  }
  return ":" + *number;
}

}  // namespace tw::test
