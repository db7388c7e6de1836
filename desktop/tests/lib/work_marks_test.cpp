// A backup run is marked as the program's work under way from its start to its end, before its
// answer, also when it is refused at once: a window page that starts meanwhile learns of it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "flickr/session_store.hpp"
#include "lib/dispatcher.hpp"
#include "lib/run.hpp"
#include "platform/secret_store.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

using namespace std::chrono_literals;

class MarkLog : public EventSink {
 public:
  void emit(std::string_view name, const Json&) override { add("event " + std::string(name)); }
  void work_began(std::string_view event, const Json& starting) override {
    add("began " + std::string(event) + " " + dump_compact(starting));
  }
  void work_ended(std::string_view event) override { add("ended " + std::string(event)); }
  void add(std::string line) {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

TEST(WorkMarks, ABackupRunIsMarkedFromItsStartToItsEndBeforeItsAnswer) {
  auto state = make_app_state();
  ASSERT_TRUE(state) << state.error();
  (*state)->api.store = std::make_shared<SessionStore>(std::make_shared<MemorySecretStore>());
  test::TempDir data;
  auto log = std::make_shared<MarkLog>();
  OwnCommandCall call;
  call.name = "download_albums";
  call.args = Json{{"req", {{"albums", Json::array()}, {"size", "Original"}, {"dest_dir", "/b"}}}};
  call.app.data_dir = DataDir::at(data.path());
  call.app.events = log;
  std::promise<void> answered;
  call.respond = [&](Result<Json> answer) {
    log->add(answer ? "answered" : "failed: " + answer.error());
    answered.set_value();
  };
  ASSERT_TRUE(invoke_handler(call, *state));
  ASSERT_EQ(answered.get_future().wait_for(60s), std::future_status::ready);
  const std::vector<std::string> want = {
      "began download://progress "
      "{\"completed\":0,\"total\":0,\"done\":false,\"error\":null,\"blocked\":0,"
      "\"cancelled\":false,\"preparing\":true,\"prepared\":0}",
      "ended download://progress", "failed: not logged in"};
  EXPECT_EQ(log->lines(), want);
}

}  // namespace
}  // namespace tw
