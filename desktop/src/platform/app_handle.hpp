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
