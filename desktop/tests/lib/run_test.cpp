// The program's start and end: the start-up failure text of the HTTP client, and an ending
// program that lets a backup run's last writes finish but waits for nothing else.
#include "lib/run.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "download/final_writes.hpp"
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
  EXPECT_EXIT(end_during_writes(file, 30s, 300ms), ExitedWithCode(3), "");
  EXPECT_EQ(read_file(file), "first half, second half");
}

TEST_F(EndTest, TheWaitForTheLastWritesIsBounded) {
  const fs::path file = fresh_file("bounded.txt");
  EXPECT_EXIT(end_during_writes(file, 100ms, 1h), ExitedWithCode(3), "");
  EXPECT_EQ(read_file(file), "first half,");
}

// A run that is still downloading holds no mark: the program ends without waiting for it.
[[noreturn]] void end_during_downloads() {
  std::thread([] { std::this_thread::sleep_for(1h); }).detach();
  end_after_final_writes(0, 60s);
}

TEST_F(EndTest, AnEndingProgramDoesNotWaitForDownloads) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(end_during_downloads(), ExitedWithCode(0), "");
  // Far below the limit it was given, so it did not wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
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
