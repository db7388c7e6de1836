#include "download/progress.hpp"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Keeps each event's name with the compact dump of its payload, so the tests compare exact JSON
// text.
struct RecordingSink : EventSink {
  std::vector<std::pair<std::string, std::string>> events;
  void emit(std::string_view name, const Json& payload) override {
    events.emplace_back(std::string(name), dump_compact(payload));
  }
};

struct ThrowingSink : EventSink {
  int calls = 0;
  void emit(std::string_view, const Json&) override {
    ++calls;
    throw std::runtime_error("window gone");
  }
};

TEST(Progress, PayloadKeysInOrderAndEmptyReasonsLeftOut) {
  struct Case {
    Progress p;
    std::string_view json;
  };
  // The first case has no fail_reasons, so that key is absent and the unset error comes out as
  // null. The second keeps its two reasons in the given order, with the quotes inside the second
  // reason escaped.
  const std::array cases{
      Case{{.completed = 4, .total = 10, .blocked = 1, .preparing = true, .prepared = 6},
           R"({"completed":4,"total":10,"done":false,"error":null,"blocked":1,)"
           R"("cancelled":false,"preparing":true,"prepared":6})"},
      Case{{.completed = 3,
            .total = 3,
            .done = true,
            .error = "2 file(s) failed (mostly: x)",
            .cancelled = true,
            .fail_reasons = {{"x", 1}, {"\"y\"", 1}},
            .prepared = 3},
           R"j({"completed":3,"total":3,"done":true,"error":"2 file(s) failed (mostly: x)",)j"
           R"("blocked":0,"cancelled":true,"fail_reasons":[{"reason":"x","count":1},)"
           R"({"reason":"\"y\"","count":1}],"preparing":false,"prepared":3})"},
  };
  for (const auto& [p, json] : cases)
    EXPECT_EQ(dump_compact(progress_to_json(p)), json);
}

TEST(Progress, EmitsOnceUnderTheEventName) {
  auto sink = std::make_shared<RecordingSink>();
  AppHandle app;
  app.events = sink;
  // Every field left out takes its default, giving zeros, false and a null error in the payload.
  emit_progress(app, Progress{.total = 2});
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].first, "download://progress");
  EXPECT_EQ(sink->events[0].second,
            R"({"completed":0,"total":2,"done":false,"error":null,"blocked":0,)"
            R"("cancelled":false,"preparing":false,"prepared":0})");
}

TEST(Progress, AFailingEmitterIsDropped) {
  auto sink = std::make_shared<ThrowingSink>();
  AppHandle app;
  app.events = sink;
  EXPECT_NO_THROW(emit_progress(app, Progress{}));
  EXPECT_EQ(sink->calls, 1);
  AppHandle no_page;
  EXPECT_NO_THROW(emit_progress(no_page, Progress{}));
}

}  // namespace
}  // namespace tw
