// The program's start and end: the start-up failure text of the HTTP client, and an ending
// program that lets a backup run's last writes finish but waits for nothing else, not even a
// run in the middle of its downloads.
#include "lib/run.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "download/backup_fixture.hpp"
#include "download/backup_run.hpp"
#include "download/final_writes.hpp"
#include "download/pending_job.hpp"
#include "support/support.hpp"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ExitedWithCode;

// While set, libcurl's shared handle can't be made, as on a machine out of memory.
std::atomic<bool> g_share_setup_fails{false};

TEST(RunTest, AClientThatCannotBeBuiltIsNamedWithItsError) {
  g_share_setup_fails = true;
  auto state = make_app_state();
  g_share_setup_fails = false;
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "failed to build HTTP client: Out of memory");
}

// In the ending process: a thread that marks a run's last writes, writes the first half of a
// file, takes its time and writes the rest; the process ends while it is at it.
[[noreturn]] void end_during_writes(const fs::path& file, std::chrono::milliseconds limit,
                                    std::chrono::milliseconds between) {
  std::latch started(1);
  std::thread([&] {
    FinalWrites writing;
    std::ofstream out(file, std::ios::binary);
    out << "first half," << std::flush;
    started.count_down();
    std::this_thread::sleep_for(between);
    out << " second half" << std::flush;
  }).detach();
  started.wait();
  end_after_final_writes(3, limit);
}

// The ending process is a new run of this program, so the file lies where both find it.
fs::path fresh_file(const std::string& name) {
  const fs::path dir = fs::path(TW_BINARY_DIR) / "run_test";
  fs::create_directories(dir);
  fs::remove(dir / name);
  return dir / name;
}

class EndTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EndTest, AStartUpFailureEndsTheProgramWithOneLine) {
  EXPECT_EXIT(
      {
        g_share_setup_fails = true;
        run();
      },
      ExitedWithCode(101), "^failed to build HTTP client: Out of memory\n$");
}

TEST_F(EndTest, AnEndingProgramLetsTheLastWritesFinish) {
  const fs::path file = fresh_file("finish.txt");
  EXPECT_EXIT(end_during_writes(file, kFailureBound, 300ms), ExitedWithCode(3), "");
  EXPECT_EQ(read_file(file), "first half, second half");
}

TEST_F(EndTest, TheWaitForTheLastWritesIsBounded) {
  const fs::path file = fresh_file("bounded.txt");
  EXPECT_EXIT(end_during_writes(file, 100ms, 1h), ExitedWithCode(3), "");
  EXPECT_EQ(read_file(file), "first half,");
}

// Whether some photo of the folder tree has its first bytes under its ".part" name.
bool some_part_file_written(const fs::path& dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".part" && it->is_regular_file(ec) && it->file_size(ec) > 0)
      return true;
  }
  return false;
}

// Each photo comes in two pieces this far apart: a program that waited for its downloads would
// end only after the run had saved them and written its reports. It is far longer than a loaded
// machine takes from the first bytes to the end, and short of the client's read time-out.
constexpr auto kHeldBody = 30s;

// In the ending process: a backup of an album whose photos the media host sends only in part
// before it holds them; the process ends once the run has written the first bytes of one.
[[noreturn]] void end_during_downloads(const fs::path& dir) {
  standin::MediaHost media;
  standin::Server server(backup_world());
  if (!media.start() || !server.start()) {
    std::fprintf(stderr, "the stand-in did not start\n");
    end_process(2);
  }
  standin::install_backup_methods(server, {.media_base = media.base_url()});
  for (const auto& p : server.data().photos) {
    media.add(p.id, standin::MediaFile::jpeg(32 * 1024));
    media.fault(p.id, {.trickle = 16 * 1024, .pause = kHeldBody});
  }
  auto state = app_state_on(server.base_url());
  if (!state) end_process(2);
  sign_in_on(server, *state->session, kAda);
  AppHandle app;
  app.data_dir = DataDir::at(dir / "data");
  DownloadRequest req;
  req.size = "Original";
  req.dest_dir = (dir / "backup").string();
  req.albums = {set_album("72157600000000001", "Harbour")};
  std::thread([&] { (void)download_albums(app, *state, req); }).detach();

  const auto deadline = std::chrono::steady_clock::now() + kFailureBound;
  while (!some_part_file_written(dir / "backup")) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "the run never reached its downloads\n");
      end_process(2);
    }
    std::this_thread::sleep_for(5ms);
  }
  end_after_final_writes(0, kFailureBound);
}

TEST_F(EndTest, AnEndingProgramDoesNotWaitForDownloads) {
  const fs::path dir = fs::path(TW_BINARY_DIR) / "run_test" / "ending";
  fs::remove_all(dir);
  EXPECT_EXIT(end_during_downloads(dir), ExitedWithCode(0), "");

  // It ended in the middle of the run: nothing under a final name, no report, and the run is
  // still there to be offered again.
  const fs::path folder = dir / "backup" / "ada-Harbour";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  EXPECT_FALSE(names.empty());
  for (const auto& name : names)
    EXPECT_TRUE(name.ends_with(".part")) << name;
  AppHandle app;
  app.data_dir = DataDir::at(dir / "data");
  auto pending = pending_job_path(app);
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_TRUE(fs::exists(*pending));
}

}  // namespace
}  // namespace tw::test

// Every HTTP client of this program is made through here.
extern "C" CURLSH* curl_share_init() {
  if (tw::test::g_share_setup_fails) return nullptr;
  using Real = CURLSH* (*)();
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "curl_share_init"));
  return real();
}
