// Entries a user's disk may hold under a name the system writes: links and FIFOs, and a guard
// that ends a test which would otherwise wait on a FIFO for good.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace tw::test {

inline void make_fifo(const std::filesystem::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// One kind of entry a folder may hold under a name the system writes.
struct PlantedEntry {
  std::string name;
  // Puts the entry at `at`; a link points to `outside`, a file outside the folder, and a
  // dangling one to "nothing-here" beside it.
  std::function<void(const std::filesystem::path& at, const std::filesystem::path& outside)> plant;
};

// A link to a file outside (plain or executable), a dangling link and a FIFO.
inline std::vector<PlantedEntry> planted_entries() {
  namespace fs = std::filesystem;
  return {
      {"a link to a file outside",
       [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
      {"a link to an executable file outside",
       [](const fs::path& at, const fs::path& outside) {
         fs::permissions(outside, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
         fs::create_symlink(outside, at);
       }},
      {"a dangling link",
       [](const fs::path& at, const fs::path& outside) {
         fs::create_symlink(outside.parent_path() / "nothing-here", at);
       }},
      {"a FIFO", [](const fs::path& at, const fs::path&) { make_fifo(at); }},
  };
}

// Runs `op`, which must not wait on the FIFO at `fifo`. If it is still running after the failure
// bound, the test fails and the FIFO's other ends are opened, so a reader or a writer caught
// in its open goes on, and what is written is drained until `op` ends.
template <typename Op>
auto without_waiting_on(const std::filesystem::path& fifo, Op op) {
  // A writer released into a FIFO whose reader then goes must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  auto running = std::async(std::launch::async, op);
  if (running.wait_for(kFailureBound) == std::future_status::ready) return running.get();
  ADD_FAILURE() << "waited on the FIFO " << fifo;
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  while (running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    char buf[65536];
    while (reader >= 0 && ::read(reader, buf, sizeof buf) > 0) {
    }
  }
  if (reader >= 0) ::close(reader);
  return running.get();
}

}  // namespace tw::test
