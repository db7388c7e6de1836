#include "shell/page_revival.hpp"

namespace tw {

bool PageDeaths::reload_after_death(Clock::time_point now) {
  deaths_.push_back(now);
  while (!deaths_.empty() && now - deaths_.front() >= span_)
    deaths_.pop_front();
  return static_cast<int>(deaths_.size()) < limit_;
}

void RunProgress::run_started() {
  std::lock_guard lock(mutex_);
  ++runs_;
}

void RunProgress::run_ended() {
  std::lock_guard lock(mutex_);
  if (runs_ > 0) --runs_;
  if (runs_ == 0) latest_.reset();
}

void RunProgress::note(std::string_view event, const Json& payload) {
  if (event != kEvent) return;
  std::lock_guard lock(mutex_);
  if (runs_ > 0) latest_ = payload;
}

std::optional<Json> RunProgress::latest(std::string_view event) const {
  if (event != kEvent) return std::nullopt;
  std::lock_guard lock(mutex_);
  return latest_;
}

}  // namespace tw
