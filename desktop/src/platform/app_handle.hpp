// The application handle that commands receive from the shell: the data folder, the event
// channel to the page and the desktop opener. Tests build one from their own parts.
#pragma once

#include <memory>
#include <string_view>

#include "platform/data_dir.hpp"
#include "platform/json_record.hpp"
#include "platform/opener.hpp"

namespace tw {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends event `name` with `payload` to the page; failures are the sink's own concern.
  // May be called from any thread.
  virtual void emit(std::string_view name, const Json& payload) = 0;
  // Work of the program's own under way whose events a page that starts meanwhile must learn
  // of (the window's page may come back after its web process ended): from `work_began` to
  // `work_ended`, such a page is handed the latest payload of `event` as it subscribes, or
  // `starting` before the work's first; and a last payload that no page heard is handed to the
  // next page that subscribes, until one has heard it. `line` tells the user, in one plain
  // line, how the work ended and where to see how it went, for a window that has no page left
  // to show it; "" tells nothing (a piece refused while another runs). A sink without a page
  // ignores them. Any thread.
  virtual void work_began(std::string_view event, const Json& starting) {
    (void)event;
    (void)starting;
  }
  virtual void work_ended(std::string_view event, std::string_view line) {
    (void)event;
    (void)line;
  }
};

struct AppHandle {
  DataDir data_dir = DataDir::from_environment();
  std::shared_ptr<EventSink> events{};
  std::shared_ptr<Opener> opener{};

  void emit(std::string_view name, const Json& payload) const {
    if (events) events->emit(name, payload);
  }
};

}  // namespace tw
