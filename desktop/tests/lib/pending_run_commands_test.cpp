// What the page's commands make of the unfinished-run record while a run goes on: the record
// of the run under way stays whatever a stale offer's Dismiss asks, and the record of a run
// that has run to its end is not handed out in the moment before the run removes it.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/backup_fixture.hpp"
#include "download/backup_run.hpp"
#include "download/pending_job.hpp"
#include "lib/commands_backup.hpp"

namespace tw::test {
namespace {

// Calls `on_event` with every progress payload, on the run's own thread, as it is sent.
class ActingSink : public EventSink {
 public:
  std::function<void(const Json&)> on_event;
  void emit(std::string_view name, const Json& payload) override {
    if (name == "download://progress" && on_event) on_event(payload);
  }
};

class PendingRunCommands : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    app_.events = sink;
  }

  DownloadRequest harbour() const {
    DownloadRequest r = request();
    r.albums = {set_album("72157600000000001", "Harbour")};
    return r;
  }

  bool is_first(const Json& p) { return p.value("preparing", false) && !p.value("done", true); }

  std::shared_ptr<ActingSink> sink = std::make_shared<ActingSink>();
};

// What get_pending_job answers as the run's last event is sent: nothing for a run that ran to
// its end, though its file is still there; the record for a stopped run, which is resumed later.
TEST_F(PendingRunCommands, TheRecordAsTheLastEventIsSent) {
  struct Case {
    const char* name;
    bool stop;
    bool offered;
  };
  for (const Case c : {Case{"ran to its end", false, false}, Case{"stopped", true, true}}) {
    SCOPED_TRACE(c.name);
    std::optional<Json> answer;
    bool file_there = false;
    sink->on_event = [&](const Json& p) {
      if (c.stop && is_first(p)) (void)cancel_download(state_);
      if (!p.value("done", false)) return;
      answer = get_pending_job(app_);
      file_there = std::filesystem::exists(pending_file());
    };
    ASSERT_TRUE(download_albums(app_, state_, harbour()));
    ASSERT_TRUE(answer.has_value()) << "no last event";
    EXPECT_TRUE(file_there) << "the record went before the last event";
    EXPECT_EQ(!answer->is_null(), c.offered) << answer->dump();
    if (c.offered) {
      EXPECT_EQ(answer->value("started_at", ""), "2025-03-01 14:05:09");
    }
  }
}

// While the run is under way its record is what the page adopts: it is handed out.
TEST_F(PendingRunCommands, TheRecordOfTheRunUnderWayIsHandedOut) {
  std::optional<Json> answer;
  sink->on_event = [&](const Json& p) {
    if (is_first(p)) answer = get_pending_job(app_);
  };
  ASSERT_TRUE(download_albums(app_, state_, harbour()));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value("dest_dir", ""), dest().string()) << answer->dump();
}

// clear_pending_job during a run: a Dismiss (the run goes on) leaves the record, which the
// paused run then keeps for the next start; Cancel (stop, then clear) takes it.
TEST_F(PendingRunCommands, AClearDuringTheRunTakesTheRecordOnlyOfARunBeingStopped) {
  struct Case {
    const char* name;
    bool stop_first;
    bool kept;
  };
  for (const Case c :
       {Case{"dismissed, then paused", false, true}, Case{"cancelled", true, false}}) {
    SCOPED_TRACE(c.name);
    bool there_after_clear = false;
    sink->on_event = [&](const Json& p) {
      if (!is_first(p)) return;
      if (c.stop_first) (void)cancel_download(state_);
      (void)clear_pending_job(app_, state_);
      there_after_clear = std::filesystem::exists(pending_file());
      (void)cancel_download(state_);  // the run stops before its first photo
    };
    ASSERT_TRUE(download_albums(app_, state_, harbour()));
    EXPECT_EQ(there_after_clear, c.kept);
    EXPECT_EQ(std::filesystem::exists(pending_file()), c.kept);
    std::error_code ec;
    std::filesystem::remove(pending_file(), ec);
  }
  // With no run under way, a clear takes the record as before.
  save_pending_job(app_, harbour());
  ASSERT_TRUE(std::filesystem::exists(pending_file()));
  (void)clear_pending_job(app_, state_);
  EXPECT_FALSE(std::filesystem::exists(pending_file()));
}

}  // namespace
}  // namespace tw::test
