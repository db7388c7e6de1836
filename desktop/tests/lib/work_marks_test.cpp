// A backup run is marked as the program's work under way from its start to its end, before its
// answer, also when it is refused at once: a window page that starts meanwhile learns of it. Its
// end carries the line a window without its page tells of how the run went.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "download/backup_fixture.hpp"
#include "flickr/session_store.hpp"
#include "lib/commands_backup.hpp"
#include "lib/dispatcher.hpp"
#include "lib/run.hpp"
#include "platform/secret_store.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

using namespace std::chrono_literals;

// Records each event, each work start and each work end as one text line, in arrival order; the
// mutex lets the answer callback and the sink calls append while the test takes its copy.
class MarkLog : public EventSink {
 public:
  // Only the event's name is kept and its payload is dropped, so the expected list depends only on
  // which events came and in what order.
  void emit(std::string_view name, const Json&) override { add("event " + std::string(name)); }
  void work_began(std::string_view event, const Json& starting) override {
    // The starting payload is printed as compact JSON, so the expected line below can match it
    // byte for byte.
    add("began " + std::string(event) + " " + dump_compact(starting));
  }
  void work_ended(std::string_view event, std::string_view line) override {
    add("ended " + std::string(event) + " " + std::string(line));
  }
  void add(std::string line) {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
  }
  // Returns a copy taken under the lock, so the comparison works on a fixed snapshot.
  std::vector<std::string> lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// With no saved sign-in, the command is refused at once with "not logged in". The log must still
// read: began, then ended, then the failed answer, in that order.
TEST(WorkMarks, ABackupRunIsMarkedFromItsStartToItsEndBeforeItsAnswer) {
  auto state = make_app_state();
  ASSERT_TRUE(state) << state.error();
  (*state)->api.store = std::make_shared<SessionStore>(std::make_shared<MemorySecretStore>());
  test::TempDir data;
  auto log = std::make_shared<MarkLog>();
  OwnCommandCall call;
  call.name = "download_albums";
  // No albums are named, since the refusal comes before any album would be looked at.
  call.args = Json{{"req", {{"albums", Json::array()}, {"size", "Original"}, {"dest_dir", "/b"}}}};
  call.app.data_dir = DataDir::at(data.path());
  call.app.events = log;
  std::promise<void> answered;
  // The answer goes into the same log as the marks, so its place after the "ended" line shows the
  // mark closed before the answer was given.
  call.respond = [&](Result<Json> answer) {
    log->add(answer ? "answered" : "failed: " + answer.error());
    answered.set_value();
  };
  // invoke_handler only has to accept the call; the answer may come later, which is why the test
  // waits on the promise.
  ASSERT_TRUE(invoke_handler(call, *state));
  ASSERT_EQ(answered.get_future().wait_for(60s), std::future_status::ready);
  // The run starts with its progress at zero and preparing set to true, and its end carries the
  // refusal's text in the line the window shows.
  const std::vector<std::string> want = {
      "began download://progress "
      "{\"completed\":0,\"total\":0,\"done\":false,\"error\":null,\"blocked\":0,"
      "\"cancelled\":false,\"preparing\":true,\"prepared\":0}",
      "ended download://progress The backup stopped before it finished: not logged in.",
      "failed: not logged in"};
  EXPECT_EQ(log->lines(), want);
}

// A run against the stand-in, and the line its end carries.
struct EndCase {
  const char* name;
  // Which run the case sets up before calling run_backup; each value is handled in the switch of
  // the test below.
  enum class Run { OneAlbum, AnUnknownSet, SignInAsked, AnEmptyAlbum } run;
  bool earlier_report;  // a report of the run's name is in the destination before it starts
  // The expected end line; its "{dest}" is replaced before comparing.
  std::string told;     // "{dest}" stands for the destination
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

// Keeps only the end lines; every other call goes to RecordingSink unchanged.
class EndLineSink : public test::RecordingSink {
 public:
  void work_ended(std::string_view, std::string_view line) override {
    std::lock_guard guard(lock_);
    told_.emplace_back(line);
  }
  std::vector<std::string> told() {
    std::lock_guard guard(lock_);
    return told_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> told_;
};

class RunEndTold : public test::BackupTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RunEndTold, WhereToSeeHowItWentOrWhyItStopped) {
  const EndCase& c = GetParam();
  auto sink = std::make_shared<EndLineSink>();
  app_.events = sink;
  namespace fs = std::filesystem;
  // The report name that the expected end lines cite; a case with earlier_report plants a file
  // under this same name.
  const fs::path report = dest() / "Tarnwick-backup-2025-03-01-14-05-09.txt";
  if (c.earlier_report) {
    fs::create_directories(dest());
    test::write_file(report, "an earlier run's report\n");
  }
  DownloadRequest req = request();
  switch (c.run) {
    case EndCase::Run::OneAlbum:
      req.albums = {test::set_album("72157600000000001", "Harbour")};
      break;
    case EndCase::Run::AnUnknownSet:
      req.albums = {test::set_album("999", "Gone")};
      break;
    case EndCase::Run::SignInAsked:
      req.albums = {test::set_album("72157600000000001", "Harbour")};
      // Fetching sizes is answered by a request to sign in again, so the run stops partway
      // through.
      server_.script("flickr.photos.getSizes", standin::Reply::reauth_required(), 100);
      break;
    case EndCase::Run::AnEmptyAlbum:
      // An album with no photos is added to the server's data, so the run has nothing to write a
      // report about.
      server_.mutable_data().albums.push_back(
          standin::Album{"72157600000000009", test::kAda, "Empty", "", "", {}});
      req.albums = {test::set_album("72157600000000009", "Empty")};
      break;
  }
  (void)run_backup(app_, state_, req);
  std::string told = c.told;
  // 6 is the length of "{dest}".
  if (auto at = told.find("{dest}"); at != std::string::npos) told.replace(at, 6, dest().string());
  // Exactly one end line is expected per run.
  EXPECT_EQ(sink->told(), std::vector<std::string>{told});
  // A run that stops or writes no report must leave the planted earlier report byte for byte as it
  // was.
  if (c.earlier_report && c.run != EndCase::Run::OneAlbum) {
    EXPECT_EQ(test::read_file(report), "an earlier run's report\n") << "the run wrote a report";
  }
}

// The name generator uses each case's name, so results read as Ends/RunEndTold.ItsReport and so
// on.
INSTANTIATE_TEST_SUITE_P(
    Ends, RunEndTold,
    ::testing::Values(
        EndCase{"ItsReport", EndCase::Run::OneAlbum, false,
                "The backup has ended. How it went is in its report, "
                "Tarnwick-backup-2025-03-01-14-05-09.txt, in {dest}."},
        EndCase{"ItsReportOverAnEarlierOne", EndCase::Run::OneAlbum, true,
                "The backup has ended. How it went is in its report, "
                "Tarnwick-backup-2025-03-01-14-05-09.txt, in {dest}."},
        EndCase{"AFailedListing", EndCase::Run::AnUnknownSet, false,
                "The backup stopped before it finished: flickr error: Photoset not found."},
        EndCase{"FlickrAsksForANewSignIn", EndCase::Run::SignInAsked, true,
                "The backup stopped before it finished: Flickr asks you to sign in again."},
        EndCase{"NoReportOfItsOwnBesideAnEarlierOne", EndCase::Run::AnEmptyAlbum, true,
                "The backup has ended without leaving a report in {dest}."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tw
