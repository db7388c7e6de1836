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
// under way, or that there is none; when the work under way ends, the line the program handed
// with the work's end (where to see how it went, or why it stopped) takes its place, or
// `kPageGivenUpWorkEnded` when the program handed none.
inline constexpr const char* kPageGivenUpTitle = "Window stopped";
inline constexpr const char* kPageGivenUpText =
    "The window stopped working three times within a minute and is not shown again.";
inline constexpr const char* kPageGivenUpWorking =
    "A backup is still under way and goes on while this window stays open. Closing the window "
    "stops it; Tarnwick then offers to resume it at its next start.";
inline constexpr const char* kPageGivenUpIdle =
    "No backup is under way. Close the window and start Tarnwick again.";
inline constexpr const char* kPageGivenUpWorkEnded = "The backup has ended.";

// The program's work under way as a page that starts meanwhile must learn of it, for the events
// the program marks (EventSink::work_began): while work of an event is under way, a page that
// subscribes to that event is handed its latest payload, or the work's starting one before its
// first; when work ends with a last payload that no page heard (the page was gone, or had not
// subscribed yet), the next page that subscribes is handed that payload until a page has heard
// it. Several pieces of work of one event count as one until the last has ended. Main thread
// only: the marks and the events reach it through the main queue, in the order they were sent,
// and what a new listener is handed is asked for as the queue delivers it, so it is never older
// than what the queue delivered before it.
class WorkUnderWay {
 public:
  // What a new listener is handed, and the number to give `heard` once its page has run it (0
  // when that changes nothing: the starting payload).
  struct Handed {
    Json payload;
    uint64_t number = 0;
  };

  void began(const std::string& event, const Json& starting);
  void ended(const std::string& event);
  // An event was sent: its number, for `heard` once a page's listener has got it.
  uint64_t sent(const std::string& event, const Json& payload);
  void heard(const std::string& event, uint64_t number);
  // What a listener that subscribes to `event` now is handed, if anything. It counts as heard
  // only once `heard` is told: a page that dies before it ran leaves it for the next.
  std::optional<Handed> for_new_listener(const std::string& event) const;
  bool any() const;

 private:
  struct Work {
    int count = 0;      // pieces under way
    Json latest;        // the payload a new page is handed while under way
    bool sent = false;  // `latest` was sent, not only the starting payload
    bool heard = false;
    uint64_t number = 0;              // of `latest`, and of `unheard_end` once the work has ended
    std::optional<Json> unheard_end;  // the last payload of ended work, until a page hears it
  };
  std::map<std::string, Work, std::less<>> works_;
  uint64_t next_number_ = 1;
};

}  // namespace tw
