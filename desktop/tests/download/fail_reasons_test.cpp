/*
 * Checks how download error texts become report reasons. Surrounding whitespace is trimmed, one
 * leading lower-case retry prefix is dropped, and the rest is cut to 120 characters. Equal reasons
 * are counted together, and the list is ordered by count, then by bytes, before the summary line
 * is built from it.
 */
#include "download/fail_reasons.hpp"

#include "download/backup_run.hpp"

#include <array>

#include <gtest/gtest.h>

namespace tw {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

TEST(FailReasons, NormalisesErrorTexts) {
  const std::string ell = "\u2026";
  struct Case {
    std::string error;
    std::string reason;
  };
  // Trimming comes before the prefix is dropped, so "  attempt 2/3:  spaced" keeps one blank. The
  // cut counts characters, not bytes, so 121 three-byte letters become 119 plus the ellipsis. The
  // prefix is removed before cutting.
  const std::array cases{
      Case{"attempt 1/3: HTTP status server error (500 Internal Server Error) for url (u)",
           "HTTP status server error (500 Internal Server Error) for url (u)"},
      Case{"attempt 3/3: a: b", "a: b"},
      Case{"  attempt 2/3:  spaced \n", " spaced"},
      Case{"attempt without colon", "attempt without colon"},
      Case{"attempt 1/3:no blank", "attempt 1/3:no blank"},
      Case{"Attempt 1/3: x", "Attempt 1/3: x"},
      Case{"\u3000\t no downloadable size\r\n\u00a0", "no downloadable size"},
      Case{repeat("a", 120), repeat("a", 120)},
      Case{repeat("a", 121), repeat("a", 119) + ell},
      Case{repeat("\u65e5", 120), repeat("\u65e5", 120)},
      Case{repeat("\u65e5", 121), repeat("\u65e5", 119) + ell},
      Case{"attempt 1/3: " + repeat("b", 130), repeat("b", 119) + ell},
      Case{"", ""},
  };
  for (const auto& [error, reason] : cases) {
    EXPECT_EQ(fail_reason_text(error), reason) << error;
  }
}

TEST(FailReasons, SameCauseCountsOnce) {
  // The three retry texts normalise to one reason, so its count is 1 + 1 + 2 = 4.
  ReasonCounts counts;
  record_fail_reason(counts, "attempt 1/3: error sending request for url (u)", 1);
  record_fail_reason(counts, "attempt 3/3: error sending request for url (u)", 1);
  record_fail_reason(counts, " error sending request for url (u)\n", 2);
  record_fail_reason(counts, "no downloadable size", 1);
  EXPECT_EQ(counts,
            (ReasonCounts{{"error sending request for url (u)", 4}, {"no downloadable size", 1}}));
}

TEST(FailReasons, ReportOrderIsCountThenBytes) {
  // Ties on 2 sort by byte value: "B" comes before the lower-case names, and "a" before "ab".
  ReasonCounts counts{{"b", 2}, {"five", 5}, {"a", 2}, {"B", 2}, {"ab", 2}, {"z", 1}};
  EXPECT_EQ(
      ordered_fail_reasons(counts),
      (std::vector<FailReason>{{"five", 5}, {"B", 2}, {"a", 2}, {"ab", 2}, {"b", 2}, {"z", 1}}));
  // The lead byte 0xc3 sorts after "z", so at equal counts it comes last.
  std::vector<FailReason> list{{"\xc3\xa9", 1}, {"z", 1}, {"y", 3}};
  order_by_count(list);
  EXPECT_EQ(list, (std::vector<FailReason>{{"y", 3}, {"z", 1}, {"\xc3\xa9", 1}}));
}

// The summary line of the run's last event: one form for each number of distinct reasons.
TEST(FailureSummary, OneFormPerNumberOfReasons) {
  struct Case {
    uint64_t failed;
    std::vector<FailReason> reasons;  // in report order
    std::string summary;
  };
  const std::array cases{
      Case{3,
           {{"HTTP status server error (503 Service Unavailable) for url (u)", 3}},
           "3 file(s) failed: HTTP status server error (503 Service Unavailable) for url (u)"},
      Case{2, {}, "2 file(s) failed"},
      Case{3, {{"a", 2}, {"b", 1}}, "3 file(s) failed (mostly: a)"},
  };
  for (const auto& [failed, reasons, summary] : cases) {
    EXPECT_EQ(failure_summary(failed, reasons), summary);
  }
}

}  // namespace
}  // namespace tw
