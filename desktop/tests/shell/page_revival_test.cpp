// When the window's page is loaded again after its web process died, and what a page that comes
// back mid-run is told of the run under way.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

#include "shell/page_revival.hpp"

namespace tw {
namespace {

using namespace std::chrono_literals;

struct DeathCase {
  const char* name;
  std::vector<std::chrono::seconds> at;  // the deaths, from a start
  std::vector<bool> reloaded;            // the answer after each
};

void PrintTo(const DeathCase& c, std::ostream* out) {
  *out << c.name;
}

class PageDeathsTest : public ::testing::TestWithParam<DeathCase> {};

TEST_P(PageDeathsTest, ReloadsUntilThreeDeathsFallWithinAMinute) {
  const DeathCase& c = GetParam();
  PageDeaths deaths;
  const auto start = PageDeaths::Clock::now();
  std::vector<bool> got;
  for (auto at : c.at)
    got.push_back(deaths.reload_after_death(start + at));
  EXPECT_EQ(got, c.reloaded);
}

INSTANTIATE_TEST_SUITE_P(
    Deaths, PageDeathsTest,
    ::testing::Values(
        DeathCase{"OneDeath", {0s}, {true}},
        DeathCase{"ThreeQuickDeaths", {0s, 1s, 2s}, {true, true, false}},
        DeathCase{"ThreeWithinTheMinute", {0s, 30s, 59s}, {true, true, false}},
        DeathCase{"ThreeSpreadOverMoreThanAMinute", {0s, 30s, 60s}, {true, true, true}},
        DeathCase{"OldDeathsAgeOut", {0s, 1s, 70s, 71s, 72s}, {true, true, true, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunProgressTest, KeepsTheLatestProgressOnlyWhileARunIsUnderWay) {
  RunProgress runs;
  const Json first = {{"completed", 1}}, second = {{"completed", 2}};
  runs.note(RunProgress::kEvent, first);
  EXPECT_FALSE(runs.latest(RunProgress::kEvent)) << "kept without a run";

  runs.run_started();
  runs.note(RunProgress::kEvent, first);
  runs.note("other://event", second);
  EXPECT_EQ(runs.latest(RunProgress::kEvent), first);
  EXPECT_FALSE(runs.latest("other://event"));
  runs.note(RunProgress::kEvent, second);
  EXPECT_EQ(runs.latest(RunProgress::kEvent), second);

  // A second call (the engine refuses it while one runs) ends without ending the first run.
  runs.run_started();
  runs.run_ended();
  EXPECT_EQ(runs.latest(RunProgress::kEvent), second);
  runs.run_ended();
  EXPECT_FALSE(runs.latest(RunProgress::kEvent)) << "kept after the last run ended";
}

}  // namespace
}  // namespace tw
