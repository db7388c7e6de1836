// The one event the page follows a backup run by: "download://progress" with a Progress.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"

namespace tw {

inline constexpr std::string_view kProgressEvent = "download://progress";

// One counted failure reason of a run.
struct FailReason {
  std::string reason{};
  uint64_t count = 0;
  bool operator==(const FailReason&) const = default;
};

struct Progress {
  uint64_t completed = 0;
  uint64_t total = 0;
  bool done = false;
  std::optional<std::string> error{};  // always written, null when none
  uint64_t blocked = 0;
  bool cancelled = false;
  std::vector<FailReason> fail_reasons{};  // the key is left out when empty
  bool preparing = false;
  uint64_t prepared = 0;
  bool operator==(const Progress&) const = default;
};

// The payload: keys in the order completed, total, done, error, blocked, cancelled,
// fail_reasons (only when not empty), preparing, prepared.
Json progress_to_json(const Progress& p);

// Sends the event once through the application handle. Never fails and never throws: a run
// must not stop because the page could not be told.
void emit_progress(const AppHandle& app, const Progress& p);

}  // namespace tw
