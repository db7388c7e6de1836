// The run's tally of failure reasons: error texts normalised so one cause counts once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "download/progress.hpp"

namespace tw {

// Reason text to count; one per run.
using ReasonCounts = std::map<std::string, uint64_t>;

inline constexpr size_t kMaxReasonChars = 120;

// The reason an error text counts under: trimmed of white space, without a leading
// "attempt N/M: " counter, and cut to 120 characters (119 and "…") when longer.
std::string fail_reason_text(std::string_view error);

// Adds `n` to the count of the error's reason.
void record_fail_reason(ReasonCounts& counts, std::string_view error, uint64_t n);

// Report order, in place: highest count first, equal counts by reason in byte order.
void order_by_count(std::vector<FailReason>& reasons);

// The tally as a list in report order (what the last event of a run carries).
std::vector<FailReason> ordered_fail_reasons(const ReasonCounts& counts);

}  // namespace tw
