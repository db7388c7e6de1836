// Helpers shared by the test suites.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::test {

// How long a test waits for what should come before it fails: a process, a page, an answer, a
// file. A loaded two-core machine can hold any of these up for tens of seconds, so the bound is
// generous; the waits poll, so a passing test goes on as soon as the thing is there, and only a
// failing one takes this long. How long things take is for the benchmarks.
inline constexpr std::chrono::seconds kFailureBound{60};

// How long a request the stand-in holds for a suite waits for the suite's release before it goes
// on by itself, which fails the suite (standin/holds.hpp). Well beyond every wait a suite makes
// while it holds, so that a suite that never lets go fails at its own wait or at its end, never
// because its wait and the hold ran out together; and short enough that a flow is still within
// its time-out (five minutes in ctest) when it asks whether any ran out.
inline constexpr std::chrono::seconds kHoldBound{3 * kFailureBound};

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);

// A loopback port nothing listens on just now, for a program the test starts.
int free_loopback_port();

// Every live process as {pid, parent}; one that has ended and waits to be reaped is left out.
std::vector<std::pair<pid_t, pid_t>> processes();
// The first live child of `parent` whose name (as the kernel keeps it, at most 15 characters)
// starts with `prefix`, or 0.
pid_t child_named(pid_t parent, std::string_view prefix);

// Sets (a value) or clears (none) an environment variable while it lives, and puts the old
// value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tw::test
