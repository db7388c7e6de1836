#include "shell/page_revival.hpp"

namespace tw {

bool PageDeaths::reload_after_death(Clock::time_point now) {
  deaths_.push_back(now);
  while (!deaths_.empty() && now - deaths_.front() >= span_)
    deaths_.pop_front();
  return static_cast<int>(deaths_.size()) < limit_;
}

void WorkUnderWay::began(const std::string& event, const Json& starting) {
  Work& work = works_[event];
  // A later piece (one the program refuses while another runs) leaves the first one's payload.
  if (work.count++ == 0) work = Work{1, starting, false, false, 0, std::nullopt};
}

void WorkUnderWay::ended(const std::string& event) {
  auto it = works_.find(event);
  if (it == works_.end() || it->second.count == 0) return;
  Work& work = it->second;
  if (--work.count == 0) {
    // Only a payload the work really sent is told afterwards, and only when nobody heard it; it
    // keeps its number, so that the page that hears it is the last one told.
    if (work.sent && !work.heard) {
      work.unheard_end = std::move(work.latest);
    } else {
      work.number = 0;
    }
    work.latest = Json();
    work.sent = work.heard = false;
  }
}

uint64_t WorkUnderWay::sent(const std::string& event, const Json& payload) {
  auto it = works_.find(event);
  if (it == works_.end() || it->second.count == 0) return 0;
  Work& work = it->second;
  work.latest = payload;
  work.sent = true;
  work.heard = false;
  work.number = next_number_++;
  return work.number;
}

void WorkUnderWay::heard(const std::string& event, uint64_t number) {
  auto it = works_.find(event);
  if (number == 0 || it == works_.end() || it->second.number != number) return;
  Work& work = it->second;
  // Heard while under way, the work's end need not be told again; heard after it, it is told.
  work.heard = true;
  work.unheard_end.reset();
}

std::optional<WorkUnderWay::Handed> WorkUnderWay::for_new_listener(const std::string& event) const {
  auto it = works_.find(event);
  if (it == works_.end()) return std::nullopt;
  const Work& work = it->second;
  if (work.count > 0) return Handed{work.latest, work.sent ? work.number : 0};
  if (work.unheard_end) return Handed{*work.unheard_end, work.number};
  return std::nullopt;
}

bool WorkUnderWay::any() const {
  for (const auto& [event, work] : works_) {
    if (work.count > 0) return true;
  }
  return false;
}

}  // namespace tw
