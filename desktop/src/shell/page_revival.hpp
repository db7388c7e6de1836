// The window's page outliving its web process. When WebKit's web process ends (the kernel's
// out-of-memory killer picks it first, being the largest process; a WebKit or driver fault),
// the window would keep its last picture for good while the program's own work goes on. The
// shell shows the page again in a fresh web process instead, and tells the page that comes back
// of a backup run under way; a page that keeps dying is given up, with one line to the user.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/json_record.hpp"

namespace tw {

// Whether a page that died is loaded again: not when it died `limit` times within `span`, the
// last death included (a page that kills its web process at every load must not loop).
class PageDeaths {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLimit = 3;
  static constexpr std::chrono::seconds kSpan{60};

  explicit PageDeaths(int limit = kLimit, Clock::duration span = kSpan)
      : limit_(limit), span_(span) {}

  // Notes a death at `now`; true when the page is to be loaded again.
  bool reload_after_death(Clock::time_point now);

 private:
  int limit_;
  Clock::duration span_;
  std::deque<Clock::time_point> deaths_;
};

// The one line the user is told when the page is given up.
inline constexpr const char* kPageGivenUpTitle = "Window stopped";
inline constexpr const char* kPageGivenUpText =
    "The window stopped working three times within a minute and is not shown again; a backup "
    "under way still finishes on disk. Close the window and start Tarnwick again.";

// The backup runs under way as the shell sees them: `download_albums` calls not yet answered,
// and the latest progress event they sent. A page that comes back mid-run is handed that event
// as soon as it subscribes to it, so it knows of the run (and starts none, and offers it for no
// resume) before the run's next event, which may be minutes away. Any thread.
class RunProgress {
 public:
  static constexpr std::string_view kEvent = "download://progress";

  void run_started();
  // Once no run is left, the event is forgotten: a page that starts then finds nothing under way.
  void run_ended();
  void note(std::string_view event, const Json& payload);
  // The latest payload of `event` while a run is under way.
  std::optional<Json> latest(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  int runs_ = 0;
  std::optional<Json> latest_;
};

}  // namespace tw
