// A backup run's last writes: its attribution tables, reports and manifests and the removal of
// the unfinished run. The page shows the finished face before they are done, so a program that
// is ending waits for them (a bounded time) rather than leave folders without their report, an
// old manifest, or a finished run that is offered again at the next start.
#pragma once

#include <chrono>

namespace tw {

// Marks the last writes of one run while it lives. Any thread.
class FinalWrites {
 public:
  FinalWrites();
  ~FinalWrites();
  FinalWrites(const FinalWrites&) = delete;
  FinalWrites& operator=(const FinalWrites&) = delete;
};

// Whether some run is in its last writes now.
bool final_writes_under_way();

// Waits until no run is in its last writes, at most `limit`; true when none is.
bool wait_for_final_writes(std::chrono::milliseconds limit);

}  // namespace tw
