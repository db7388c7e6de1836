#include "standin/holds.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/support.hpp"

namespace tw::standin {
namespace {

using namespace std::chrono_literals;

// A request that passes `key` on a thread of its own, as a server's serving thread does; the
// future is ready once it has gone on. Detached, so that one left waiting fails the test instead
// of holding it up.
std::future<void> request_at(const std::shared_ptr<Holds>& holds, const std::string& key) {
  auto gone_on = std::make_shared<std::promise<void>>();
  std::future<void> future = gone_on->get_future();
  std::thread([holds, key, gone_on] {
    holds->pass({key});
    gone_on->set_value();
  }).detach();
  return future;
}

bool arrives(const Holds& holds, const std::string& key, size_t count) {
  const auto end = std::chrono::steady_clock::now() + test::kFailureBound;
  while (holds.arrived(key) < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct AfterArrival {
  const char* name;
  // What the suite does once a request waits at the held key "k".
  std::function<void(Holds&)> act;
  // The hold's bound: a request that nothing lets go goes on at it.
  std::chrono::milliseconds bound;
  // The keys that ran out, as the suite reads them at its end.
  std::vector<std::string> ran_out;
};

TEST(Holds, AWaitingRequestGoesOnAtItsReleaseOrRunsOutAndIsNoted) {
  const std::vector<AfterArrival> cases{
      {"released", [](Holds& h) { h.release("k"); }, test::kHoldBound, {}},
      {"every hold released", [](Holds& h) { h.release_all(); }, test::kHoldBound, {}},
      // The second hold must not leave the first waiter at a gate no release reaches.
      {"held again, then released",
       [](Holds& h) {
         h.hold("k");
         h.release("k");
       },
       test::kHoldBound,
       {}},
      {"held again, then every hold released",
       [](Holds& h) {
         h.hold("k");
         h.release_all();
       },
       test::kHoldBound,
       {}},
      // Released only after it has gone on by itself, as a suite's end lets everything go: it
      // stays noted.
      {"never released",
       [](Holds& h) {
         const auto end = std::chrono::steady_clock::now() + test::kFailureBound;
         while (h.ran_out().empty() && std::chrono::steady_clock::now() < end)
           std::this_thread::sleep_for(5ms);
         h.release_all();
       },
       300ms,
       {"k"}},
  };
  for (const AfterArrival& c : cases) {
    SCOPED_TRACE(c.name);
    auto holds = std::make_shared<Holds>(c.bound);
    holds->hold("k");
    std::future<void> request = request_at(holds, "k");
    ASSERT_TRUE(arrives(*holds, "k", 1)) << "the request never reached the hold";
    c.act(*holds);
    // Well inside the bound of the released cases, so that only their release lets it go.
    if (request.wait_for(test::kFailureBound) != std::future_status::ready) {
      ADD_FAILURE() << "the request still waits";
      continue;
    }
    EXPECT_EQ(holds->ran_out(), c.ran_out);
  }
}

TEST(Holds, ASecondHoldKeepsTheKeyHeldForEveryRequestUntilTheOneRelease) {
  auto holds = std::make_shared<Holds>(test::kHoldBound);
  holds->hold("k");
  std::future<void> first = request_at(holds, "k");
  ASSERT_TRUE(arrives(*holds, "k", 1));
  holds->hold("k");
  std::future<void> second = request_at(holds, "k");
  ASSERT_TRUE(arrives(*holds, "k", 2)) << "the count started again at the second hold";
  EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout) << "the second hold let it go";
  holds->release("k");
  EXPECT_EQ(first.wait_for(test::kFailureBound), std::future_status::ready);
  EXPECT_EQ(second.wait_for(test::kFailureBound), std::future_status::ready);
  EXPECT_TRUE(holds->ran_out().empty());
}

}  // namespace
}  // namespace tw::standin
