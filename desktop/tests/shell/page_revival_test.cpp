// When the window's page is loaded again after its web process died, and what a page that comes
// back is told of the program's work under way or just ended.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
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

// What a page that subscribes is handed after a run of marks and events.
struct WorkCase {
  const char* name;
  // "began", "ended", "sent:N" (payload {"n": N}, nobody heard it), "heard:N" (sent and heard),
  // "other:N" (another event's), "join" (a page subscribes and runs what it is handed, which
  // goes to `handed`), "lost" (as "join", but the page dies before it runs it).
  std::vector<std::string> steps;
  std::vector<Json> handed;  // per "join" and "lost", null for nothing
  bool under_way = false;    // at the end
};

void PrintTo(const WorkCase& c, std::ostream* out) {
  *out << c.name;
}

class WorkUnderWayTest : public ::testing::TestWithParam<WorkCase> {};

constexpr const char* kEvent = "work://progress";

TEST_P(WorkUnderWayTest, HandsANewPageWhatItMissed) {
  const WorkCase& c = GetParam();
  WorkUnderWay work;
  std::vector<Json> handed;
  for (const std::string& step : c.steps) {
    const auto colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const Json payload =
        colon == std::string::npos ? Json() : Json{{"n", std::stoi(step.substr(colon + 1))}};
    if (verb == "began") work.began(kEvent, Json{{"n", 0}});
    if (verb == "ended") work.ended(kEvent);
    if (verb == "sent") work.sent(kEvent, payload);
    if (verb == "heard") work.heard(kEvent, work.sent(kEvent, payload));
    if (verb == "other") work.heard("other://event", work.sent("other://event", payload));
    if (verb == "join" || verb == "lost") {
      const auto given = work.for_new_listener(kEvent);
      if (given && verb == "join") work.heard(kEvent, given->number);
      handed.push_back(given ? given->payload : Json());
    }
  }
  EXPECT_EQ(handed, c.handed);
  EXPECT_EQ(work.any(), c.under_way);
  EXPECT_EQ(work.for_new_listener("other://event"), std::nullopt) << "an event of no work";
}

const Json n0 = {{"n", 0}}, n1 = {{"n", 1}}, n2 = {{"n", 2}};

INSTANTIATE_TEST_SUITE_P(
    Work, WorkUnderWayTest,
    ::testing::Values(
        WorkCase{"NoWorkNothingHanded", {"sent:1", "join"}, {Json()}, false},
        WorkCase{"BeforeItsFirstEventTheStartingPayload", {"began", "join"}, {n0}, true},
        WorkCase{"UnderWayItsLatestEvent", {"began", "heard:1", "heard:2", "join"}, {n2}, true},
        WorkCase{"OtherEventsLeaveIt", {"began", "heard:1", "other:2", "join"}, {n1}, true},
        WorkCase{"AnEndHeardIsNotToldAgain", {"began", "heard:1", "ended", "join"}, {Json()}},
        WorkCase{"AnEndNobodyHeardIsToldOnce",
                 {"began", "heard:1", "sent:2", "ended", "join", "join"},
                 {n2, Json()}},
        WorkCase{"AnEndHandedWhileUnderWayIsNotToldAgain",
                 {"began", "sent:2", "join", "ended", "join"},
                 {n2, Json()}},
        WorkCase{"WorkThatSentNothingLeavesNothing", {"began", "ended", "join"}, {Json()}},
        WorkCase{"ASecondPieceKeepsTheFirstOnesEvent",
                 {"began", "heard:1", "began", "ended", "join", "ended", "join"},
                 {n1, Json()}},
        // A page whose process died before it ran what it was handed heard nothing of it.
        WorkCase{"WhatALostPageWasHandedUnderWayIsToldAtTheEnd",
                 {"began", "sent:2", "lost", "ended", "join", "join"},
                 {n2, n2, Json()}},
        WorkCase{"AnEndHandedToALostPageIsToldToTheNext",
                 {"began", "sent:2", "ended", "lost", "join", "join"},
                 {n2, n2, Json()}},
        WorkCase{"NewWorkSupersedesAnUntoldEnd",
                 {"began", "sent:1", "ended", "began", "join"},
                 {n0},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tw
