// The window's page outliving its web process. When WebKit's web process ends (the kernel's
// out-of-memory killer picks it first, being the largest process; a WebKit or driver fault),
// the window would keep its last picture for good while the program's own work goes on. The
// shell shows the page again in a fresh web process instead, and tells the page that comes back
// of the program's work under way; a page that keeps dying is given up, with a native face that
// tells the user what is true.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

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

// What the user is told when the page is given up: the window then shows these lines on a face
// of its own, with a title bar to close it by. The second line tells what closing does to work
// under way, or that there is none; when the work under way ends, the line that tells of its end
// takes its place.
inline constexpr const char* kPageGivenUpTitle = "Window stopped";
inline constexpr const char* kPageGivenUpText =
    "The window stopped working three times within a minute and is not shown again.";
inline constexpr const char* kPageGivenUpWorking =
    "A backup is still under way and goes on while this window stays open. Closing the window "
    "stops it; Tarnwick then offers to resume it at its next start.";
inline constexpr const char* kPageGivenUpIdle =
    "No backup is under way. Close the window and start Tarnwick again.";
inline constexpr const char* kPageGivenUpWorkEnded =
    "The backup has ended. Close the window and start Tarnwick again to see how it went.";

// The program's work under way as a page that starts meanwhile must learn of it, for the events
// the program marks (EventSink::work_began): while work of an event is under way, a page that
// subscribes to that event is handed its latest payload, or the work's starting one before its
// first; when work ends with a last payload that no page heard (the page was gone, or had not
// subscribed yet), the next page that subscribes is handed that payload, once. Several pieces of
// work of one event count as one until the last has ended. Main thread only: the marks and the
// events reach it through the main queue, in the order they were sent.
class WorkUnderWay {
 public:
  void began(const std::string& event, const Json& starting);
  void ended(const std::string& event);
  // An event was sent: its number, for `heard` once a page's listener has got it.
  uint64_t sent(const std::string& event, const Json& payload);
  void heard(const std::string& event, uint64_t number);
  // What a listener that subscribes to `event` now is handed, if anything.
  std::optional<Json> for_new_listener(const std::string& event);
  bool any() const;

 private:
  struct Work {
    int count = 0;      // pieces under way
    Json latest;        // the payload a new page is handed while under way
    bool sent = false;  // `latest` was sent, not only the starting payload
    bool heard = false;
    uint64_t number = 0;              // of `latest`
    std::optional<Json> unheard_end;  // the last payload of ended work, for one page
  };
  std::map<std::string, Work, std::less<>> works_;
  uint64_t next_number_ = 1;
};

}  // namespace tw
