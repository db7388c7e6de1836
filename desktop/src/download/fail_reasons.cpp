/*
 * Normalises error texts into reasons, tallies them per reason, and lists the tally with the
 * highest count first.
 */
#include "download/fail_reasons.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace tw {

std::string fail_reason_text(std::string_view error) {
  std::string text = trim_white_space(error);
  // Download errors carry the attempt that failed last; the cause is the same whichever it was.
  if (text.starts_with("attempt ")) {
    if (const size_t colon = text.find(": "); colon != std::string::npos) {
      // Only the text after the first ": " stays, so "attempt 3/3: timed out" counts as the same
      // reason as "attempt 1/3: timed out".
      text.erase(0, colon + 2);
    }
  }
  if (!is_valid_utf8(text)) text = utf8_lossy(text);
  if (utf8_length(text) > kMaxReasonChars) {
    // Lengths are in characters, not bytes: a 130-character text keeps 119 and gets the ellipsis,
    // 120 in all.
    text = std::string(utf8_prefix_chars(text, kMaxReasonChars - 1)) + "\u2026";
  }
  return text;
}

void record_fail_reason(ReasonCounts& counts, std::string_view error, uint64_t n) {
  counts[fail_reason_text(error)] += n;
}

void order_by_count(std::vector<FailReason>& reasons) {
  std::sort(reasons.begin(), reasons.end(), [](const FailReason& a, const FailReason& b) {
    if (a.count != b.count) return a.count > b.count;
    // Map keys are unique, so this tie-break gives one fixed order.
    return a.reason < b.reason;
  });
}

std::vector<FailReason> ordered_fail_reasons(const ReasonCounts& counts) {
  std::vector<FailReason> out;
  out.reserve(counts.size());
  for (const auto& [reason, count] : counts)
    out.push_back({reason, count});
  order_by_count(out);
  return out;
}

}  // namespace tw
