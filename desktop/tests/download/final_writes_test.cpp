// A run's last writes (attribution tables, reports, manifests, the removal of the unfinished
// run) are marked, so that an ending program can wait for them; the downloads are not.
#include "download/final_writes.hpp"

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "download/backup_fixture.hpp"
#include "download/backup_run.hpp"
#include "download/manifest.hpp"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Passes only progress events to the test's callback and drops every other event name, so the
// callback sees each progress payload in the order it was emitted.
class CallbackSink : public EventSink {
 public:
  explicit CallbackSink(std::function<void(const Json&)> on_progress)
      : on_progress_(std::move(on_progress)) {}
  void emit(std::string_view name, const Json& payload) override {
    if (name == "download://progress") on_progress_(payload);
  }

 private:
  std::function<void(const Json&)> on_progress_;
};

// What an ending program would find once its wait for the last writes is over.
struct Found {
  bool folder_report = false;
  size_t manifest_entries = 0;
  bool pending_job = false;
};

TEST(FinalWritesTest, AWaitEndsWhenTheLastMarkGoesOrAtItsLimit) {
  EXPECT_FALSE(final_writes_under_way());
  // With no mark held, even a zero-length wait succeeds, so an ending program never blocks when
  // nothing is under way.
  EXPECT_TRUE(wait_for_final_writes(0ms));
  auto outer = std::make_unique<FinalWrites>();
  {
    // Marks nest: dropping this inner one leaves the outer one holding, so the flag stays set
    // until the last mark goes.
    FinalWrites inner;
    EXPECT_TRUE(final_writes_under_way());
  }
  EXPECT_TRUE(final_writes_under_way());
  // 50 ms is well short of the 100 ms before the thread below drops the outer mark, so this wait
  // runs out and returns false.
  EXPECT_FALSE(wait_for_final_writes(50ms));
  std::jthread ender([&] {
    std::this_thread::sleep_for(100ms);
    outer.reset();
  });
  // Returns true once the other thread resets the outer mark after about 100 ms, long before the
  // 60 s limit.
  EXPECT_TRUE(wait_for_final_writes(60s));
  EXPECT_FALSE(final_writes_under_way());
}

class FinalWritesRunTest : public BackupTest {};

TEST_F(FinalWritesRunTest, TheMarkCoversTheLastWritesAndNotTheDownloads) {
  struct Row {
    const char* name;
    bool pause_after_first_file;
    bool pending_job_after;
  };
  constexpr std::array rows{
      Row{"completed", false, false},
      Row{"paused", true, true},
  };
  const fs::path folder = dest() / "ada-Harbour";
  for (const auto& [name, pause, pending_after] : rows) {
    SCOPED_TRACE(name);
    fs::remove_all(dest());
    // The cancel flag is shared across rows and the paused row sets it, so each row starts with it
    // cleared.
    state_.cancel->store(false);

    std::vector<std::pair<Json, bool>> seen;  // each event with the mark as it stood then
    std::future<Found> found;
    app_.events = std::make_shared<CallbackSink>([&](const Json& p) {
      // Keeps the mark as it stood when each event fired, so the checks below can tell that only
      // the final event falls inside it.
      seen.emplace_back(p, final_writes_under_way());
      // Pauses once the first file counts as completed and preparation is over.
      if (pause && !p["preparing"].get<bool>() && p["completed"].get<uint64_t>() > 0) {
        state_.cancel->store(true);
      }
      if (!p["done"].get<bool>()) return;
      // On the done event, another thread waits for the last writes and then looks at the disk, as
      // an ending program would; the callback's sleep keeps the writes from having happened before
      // that wait starts.
      found = std::async(std::launch::async, [&] {
        (void)wait_for_final_writes(60s);
        std::error_code ec;
        return Found{fs::exists(folder / "Tarnwick-report-2025-03-01-14-05-09.txt", ec),
                     load_manifest(folder).photos.size(), fs::exists(pending_file(), ec)};
      });
      // Writes that take a while, as a folder with a big manifest's do.
      std::this_thread::sleep_for(300ms);
    });

    DownloadRequest req = request();
    req.albums = {set_album("72157600000000001", "Harbour")};
    ASSERT_TRUE(download_albums(app_, state_, req));
    // By the time the run returns, every mark is gone.
    EXPECT_FALSE(final_writes_under_way());

    ASSERT_FALSE(seen.empty());
    ASSERT_TRUE(seen.back().first["done"].get<bool>());
    EXPECT_EQ(seen.back().first["cancelled"].get<bool>(), pause);
    EXPECT_TRUE(seen.back().second) << "the last event comes before the reports and manifests";
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
      EXPECT_FALSE(seen[i].second)
          << "a program closing during the run waits for nothing: " << seen[i].first.dump();
    }

    ASSERT_TRUE(found.valid());
    const Found after = found.get();
    EXPECT_TRUE(after.folder_report);
    // The manifest holds one entry per completed photo, so a paused run records only what
    // finished.
    EXPECT_EQ(after.manifest_entries, seen.back().first["completed"].get<uint64_t>());
    EXPECT_EQ(after.pending_job, pending_after);
  }
}

}  // namespace
}  // namespace tw::test
