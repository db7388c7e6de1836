// The dispatcher: names matched exactly, arguments read by key with the page's error texts,
// which commands run as tasks, and answers passed on unchanged.
#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "flickr/session_store.hpp"
#include "lib/run.hpp"
#include "platform/secret_store.hpp"
#include "support/recording_opener.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

using namespace std::chrono_literals;

struct Answer {
  // Stays false for a name the dispatcher does not know; value is then never filled.
  bool taken = false;  // the dispatcher knew the name
  // Empty when the name was not taken or no answer came within kFailureBound.
  std::optional<Result<Json>> value;
  // The thread that called respond, which separates commands answered inline from commands run as
  // tasks.
  std::thread::id answered_on;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = make_app_state();
    // If state creation fails, the assertion ends SetUp and the test body is skipped.
    ASSERT_TRUE(made) << made.error();
    state_ = *made;
    // The suites never touch the desktop's own secret storage.
    state_->api.store = std::make_shared<SessionStore>(secrets_);
    // Settings, runs and consent files land under the temporary folder instead of the user's data.
    app_.data_dir = DataDir::at(tmp_.path());
    app_.opener = opener_;
  }

  // Builds a command call the way the page would. Arguments that fail strict parsing flag the test
  // and fall back to an empty object. The function waits at most kFailureBound for the answer.
  Answer call(std::string_view name, std::string_view args_text, bool bytes = false) {
    OwnCommandCall call;
    call.name = std::string(name);
    auto args = parse_strict(args_text);
    EXPECT_TRUE(args) << args_text;
    call.args = args ? *args : Json::object();
    call.bytes_payload = bytes;
    call.app = app_;
    // Exit requests are recorded rather than acted on, so quit_app can be checked.
    call.request_exit = [this](int code) { exit_codes_.push_back(code); };
    // std::function requires a copyable callable while std::promise is move-only, so the promise
    // is held through a shared_ptr. The future then receives the answer from whichever thread
    // responds.
    auto promise = std::make_shared<std::promise<std::pair<Result<Json>, std::thread::id>>>();
    auto future = promise->get_future();
    call.respond = [promise](Result<Json> r) {
      promise->set_value({std::move(r), std::this_thread::get_id()});
    };
    Answer answer;
    answer.taken = invoke_handler(call, state_);
    // Waiting happens only when the name was taken. A handler that never responds leaves value
    // empty.
    if (answer.taken && future.wait_for(test::kFailureBound) == std::future_status::ready) {
      auto [value, thread] = future.get();
      answer.value = std::move(value);
      answer.answered_on = thread;
    }
    return answer;
  }

  test::TempDir tmp_;
  AppHandle app_;
  std::shared_ptr<test::RecordingOpener> opener_ = std::make_shared<test::RecordingOpener>();
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<AppState> state_;
  std::vector<int> exit_codes_;
};

// Example: invalid("page", "search_photos", "r") gives "invalid args `page` for command
// `search_photos`: r".
std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

// The reason names the command and key again, e.g. "command accept_tos missing required key
// version".
std::string missing(std::string_view key, std::string_view command) {
  return invalid(key, command,
                 "command " + std::string(command) + " missing required key " + std::string(key));
}

// The reason given when a command needs a keyed value but the call arrived as a bytes payload.
std::string bytes_reason(std::string_view key, std::string_view command) {
  return invalid(key, command,
                 "command " + std::string(command) + " expected a value for key " +
                     std::string(key) + " but the IPC call used a bytes payload");
}

TEST(CommandTable, HoldsTheTwentySevenCommandsWithTheirThreads) {
  const std::set<std::string_view> tasks = {"login",          "list_albums",   "list_user_albums",
                                            "resolve_user",   "search_photos", "get_avatar",
                                            "download_albums"};
  std::set<std::string_view> names;
  for (const CommandEntry& e : command_table()) {
    names.insert(e.name);
    // An entry runs as a task exactly when its name is in the set above. Every other entry must
    // run otherwise.
    EXPECT_EQ(e.runs == Runs::Task, tasks.contains(e.name)) << e.name;
  }
  EXPECT_EQ(names.size(), 27u);
  // The table's size equals the number of distinct names, so no name appears twice.
  EXPECT_EQ(command_table().size(), 27u);
}

// Every row: command, the page's argument object, whether it came as raw bytes, and the answer
// (a JSON value or the rejection text).
struct ArgCase {
  std::string_view command;
  std::string_view args;
  bool bytes;
  // Chooses whether `expected` is compared with the compact JSON of the value or with the error
  // text.
  bool ok;
  std::string expected;  // JSON text of the value, or the error text
};

TEST_F(DispatcherTest, ReadsArgumentsByKeyWithThePagesTexts) {
  const std::string cdw = "check_dir_writable";
  // Key lookup is case-sensitive, so "Path" counts as missing. Type errors quote the value. A page
  // of -1 or 4294967296 (2^32, one past the u32 maximum) is an invalid value, while 1.5 and "2"
  // are invalid types. A bytes payload fails only for commands that read a key. Keys the command
  // does not read are ignored. An ownerName of null is accepted, but 3 is not.
  const std::array cases = {
      ArgCase{"check_dir_writable", "{}", false, false, missing("path", cdw)},
      ArgCase{"check_dir_writable", R"({"path": 5})", false, false,
              invalid("path", cdw, "invalid type: integer `5`, expected a string")},
      ArgCase{"check_dir_writable", R"({"path": null})", false, false,
              invalid("path", cdw, "invalid type: null, expected a string")},
      ArgCase{"check_dir_writable", "{}", true, false, bytes_reason("path", cdw)},
      ArgCase{"check_dir_writable", R"({"Path": "/"})", false, false, missing("path", cdw)},
      ArgCase{"check_dir_writable", R"({"path": "/no/such/folder"})", false, true, "false"},
      ArgCase{"reveal_dir", R"({"path": ["/"]})", false, false,
              invalid("path", "reveal_dir", "invalid type: sequence, expected a string")},
      ArgCase{"search_photos", R"({"page": 1})", false, false, missing("query", "search_photos")},
      ArgCase{"search_photos", R"({"query": "x", "page": -1})", false, false,
              invalid("page", "search_photos", "invalid value: integer `-1`, expected u32")},
      ArgCase{"search_photos", R"({"query": "x", "page": 1.5})", false, false,
              invalid("page", "search_photos", "invalid type: floating point `1.5`, expected u32")},
      ArgCase{
          "search_photos", R"({"query": "x", "page": 4294967296})", false, false,
          invalid("page", "search_photos", "invalid value: integer `4294967296`, expected u32")},
      ArgCase{"search_photos", R"({"query": "x", "page": "2"})", false, false,
              invalid("page", "search_photos", "invalid type: string \"2\", expected u32")},
      ArgCase{"search_photos", R"({"query": "x"})", true, false,
              bytes_reason("query", "search_photos")},
      ArgCase{"accept_tos", "{}", false, false, missing("version", "accept_tos")},
      ArgCase{"open_legal", R"({"page": true})", false, false,
              invalid("page", "open_legal", "invalid type: boolean `true`, expected a string")},
      ArgCase{"list_user_albums", "{}", false, false, missing("nsid", "list_user_albums")},
      ArgCase{"resolve_user", R"({"input": 1})", false, false,
              invalid("input", "resolve_user", "invalid type: integer `1`, expected a string")},
      ArgCase{"add_recent_search", "{}", false, false, missing("query", "add_recent_search")},
      ArgCase{"set_last_dir", R"({"dir": {}})", false, false,
              invalid("dir", "set_last_dir", "invalid type: map, expected a string")},
      ArgCase{"add_recent_user", "{}", false, false, missing("user", "add_recent_user")},
      ArgCase{"download_albums", "{}", false, false, missing("req", "download_albums")},
      ArgCase{"download_albums", R"({"req": {"size": "Large"}})", false, false,
              invalid("req", "download_albums", "missing field `albums`")},
      // Keys the page sends for the injected arguments change nothing.
      ArgCase{"portable_mode", R"({"app": 1, "state": {"cancel": true}})", false, true, "false"},
      ArgCase{"portable_mode", "{}", true, true, "false"},
      ArgCase{"cancel_download", R"({"state": null})", false, true, "null"},
      ArgCase{"restore_session", "{}", false, true, "null"},
      ArgCase{"get_pending_job", "{}", false, true, "null"},
      ArgCase{"clear_pending_job", "{}", false, true, "null"},
      ArgCase{"get_recent_searches", "{}", false, true, "[]"},
      ArgCase{"get_last_dir", "{}", false, true, "null"},
      ArgCase{"estimate_backup", R"({"destDir": "/no/such", "ownerName": "ann"})", false, false,
              missing("albums", "estimate_backup")},
      ArgCase{"estimate_backup", R"({"destDir": "/no/such", "albums": {}})", false, false,
              invalid("albums", "estimate_backup", "invalid type: map, expected a sequence")},
      ArgCase{"estimate_backup", R"({"albums": []})", false, false,
              missing("destDir", "estimate_backup")},
      ArgCase{
          "estimate_backup", R"({"destDir": "/x", "ownerName": 3, "albums": []})", false, false,
          invalid("ownerName", "estimate_backup", "invalid type: integer `3`, expected a string")},
      ArgCase{"estimate_backup", R"({"destDir": "/no/such", "albums": []})", false, true, "[]"},
      ArgCase{"estimate_backup",
              R"({"destDir": "/no/such", "ownerName": null,
                  "albums": [{"id": "7", "title": "T", "count": 3}]})",
              false, true, R"([{"id":"7","alreadySaved":0}])"},
  };
  for (const auto& [command, args, bytes, ok, expected] : cases) {
    SCOPED_TRACE(std::string(command) + " " + std::string(args) + (bytes ? " (bytes)" : ""));
    Answer a = call(command, args, bytes);
    // Every row names a known command and must get an answer, whether a value or a rejection.
    ASSERT_TRUE(a.taken);
    ASSERT_TRUE(a.value.has_value()) << "no answer";
    if (ok) {
      ASSERT_TRUE(*a.value) << a.value->error();
      // The expected texts are compact JSON, so dump_compact output can be compared directly.
      EXPECT_EQ(dump_compact(**a.value), expected);
    } else {
      // An unexpected success prints the value it produced.
      ASSERT_FALSE(*a.value) << dump_compact(**a.value);
      EXPECT_EQ(a.value->error(), expected);
    }
  }
}

TEST_F(DispatcherTest, RecordArgumentsReportTheReadersFault) {
  // The record lacks required fields. Only the prefix is checked, since the reason after it comes
  // from the record reader.
  Answer a = call("add_recent_user", R"({"user": {"nsid": "1@N01"}})");
  ASSERT_TRUE(a.value.has_value());
  ASSERT_FALSE(*a.value);
  EXPECT_TRUE(a.value->error().starts_with("invalid args `user` for command `add_recent_user`: "))
      << a.value->error();
  // A rejected argument writes no settings file.
  EXPECT_FALSE(std::filesystem::exists(tmp_ / kAppIdentifier / "settings.json"));
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (std::string_view name :
       {"Check_Dir_Writable", "check_dir_writable ", "", "plugin:x|y", "LOGIN", "quit"}) {
    EXPECT_FALSE(call(name, "{}").taken) << name;
  }
}

TEST_F(DispatcherTest, MainCommandsAnswerBeforeReturningAndTasksOnTheirOwnThread) {
  Answer main = call("portable_mode", "{}");
  // A command not run as a task has answered on the calling thread by the time invoke_handler
  // returns.
  EXPECT_EQ(main.answered_on, std::this_thread::get_id());
  // Even a task that fails on its arguments answers from its own thread.
  Answer task = call("download_albums", "{}");
  ASSERT_TRUE(task.value.has_value());
  EXPECT_NE(task.answered_on, std::this_thread::get_id());
}

TEST_F(DispatcherTest, QuitAppAsksForExitCodeZeroAndAnswersNull) {
  Answer a = call("quit_app", "{}");
  ASSERT_TRUE(a.value && *a.value);
  EXPECT_EQ(**a.value, Json(nullptr));
  // Exactly one exit request, with code 0.
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
}

TEST_F(DispatcherTest, CancelSetsTheSharedFlag) {
  ASSERT_FALSE(state_->cancel->load());
  // Cancelling needs no running download; it only sets the flag the download work shares.
  call("cancel_download", "{}");
  EXPECT_TRUE(state_->cancel->load());
}

TEST_F(DispatcherTest, RestoreSessionReportsTheHeldSession) {
  state_->session->value = Session{"t", "s", "12@N01", "ann", "Ann A", "a", "r"};
  Answer a = call("restore_session", "{}");
  ASSERT_TRUE(a.value && *a.value);
  // Only the nsid and the two names are reported; the tokens never reach the page.
  EXPECT_EQ(dump_compact(**a.value),
            R"({"user_nsid":"12@N01","username":"ann","fullname":"Ann A"})");
}

TEST_F(DispatcherTest, RestoreSessionReadsTheStoreOnlyIntoAnEmptyCell) {
  // With an empty cell and an empty store, the answer is null.
  EXPECT_EQ(**call("restore_session", "{}").value, Json(nullptr));
  const Session stored{"t", "s", "34@N02", "bob", "Bob B", "a", "r"};
  ASSERT_TRUE(state_->api.store->save_session(stored));
  Answer a = call("restore_session", "{}");
  ASSERT_TRUE(a.value && *a.value);
  EXPECT_EQ(json_str(**a.value, "/username"), "bob");
  // The loaded session is also installed in the cell.
  EXPECT_EQ(state_->session->value, stored);

  // A session already held is reported without reading the store.
  state_->session->value->username = "held";
  // The store still holds "bob", so "held" shows the cell was read instead of the store.
  EXPECT_EQ(json_str(**call("restore_session", "{}").value, "/username"), "held");
}

TEST_F(DispatcherTest, LogoutFailsWithTheStoresTextAfterEmptyingEverythingElse) {
  ASSERT_TRUE(state_->api.store->save_session(Session{"t", "s", "1", "u", "f", "a", "r"}));
  state_->session->value = Session{"t", "s", "1", "u", "f", "a", "r"};
  Answer ok = call("logout", "{}");
  ASSERT_TRUE(ok.value && *ok.value) << ok.value->error();
  EXPECT_FALSE(state_->api.store->load_session().has_value());
  // Signed out already: no entry is no failure.
  EXPECT_TRUE(*call("logout", "{}").value);

  state_->session->value = Session{"t", "s", "1", "u", "f", "a", "r"};
  secrets_->set_fault(SecretError{SecretError::Kind::Failure, "the keyring is locked"});
  Answer failed = call("logout", "{}");
  ASSERT_TRUE(failed.value);
  ASSERT_FALSE(*failed.value);
  EXPECT_NE(failed.value->error().find("the keyring is locked"), std::string::npos)
      << failed.value->error();
  // The store's failure is reported, but the cell is emptied anyway.
  EXPECT_FALSE(state_->session->value.has_value());
}

TEST_F(DispatcherTest, LogoutWaitsForASignInBetweenItsStoreWriteAndItsInstall) {
  // A sign-in holds its lock from the store write to the install into the cell.
  const Session member{"t", "s", "12@N01", "ann", "Ann A", "a", "r"};
  // The test holds the sign-in lock as a sign-in would between its store write and its install
  // into the cell.
  std::unique_lock signin(*state_->api.signin_lock);
  ASSERT_TRUE(state_->api.store->save_session(member));
  auto out = std::async(std::launch::async, [this] { return call("logout", "{}"); });
  // If logout did not wait, it could finish before the install below, leaving the cell holding a
  // member after sign-out.
  EXPECT_EQ(out.wait_for(300ms), std::future_status::timeout) << "the sign-out did not wait";
  {
    std::lock_guard cell(state_->session->lock);
    state_->session->value = member;
  }
  signin.unlock();
  Answer a = out.get();
  ASSERT_TRUE(a.value && *a.value) << a.value->error();
  // Signed out in both places, so the next start restores nobody.
  EXPECT_FALSE(state_->session->value.has_value());
  EXPECT_FALSE(state_->api.store->load_session().has_value());
}

TEST_F(DispatcherTest, LogoutEmptiesTheCellAndDeletesTheRunAndSettingsButNotTheTerms) {
  const auto folder = tmp_ / kAppIdentifier;
  std::filesystem::create_directories(folder);
  for (const char* name : {"settings.json", "pending_job.json", "consent.json"}) {
    test::write_file(folder / name, "{}");
  }
  state_->session->value = Session{"t", "s", "12@N01", "ann", "Ann A", "a", "r"};
  Answer a = call("logout", "{}");
  ASSERT_TRUE(a.value && *a.value) << a.value->error();
  EXPECT_FALSE(state_->session->value.has_value());
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.json"));
  EXPECT_FALSE(std::filesystem::exists(folder / "pending_job.json"));
  // The consent file survives sign-out, while the run and settings files are deleted.
  EXPECT_TRUE(std::filesystem::exists(folder / "consent.json"));
}

TEST_F(DispatcherTest, EstimateTakesTheOwnerFromTheSessionOnlyWhenNoneIsGiven) {
  const auto dest = tmp_ / "dest";
  // ann-Trip ends up with two files and bob-Trip with one, so the count shows which owner's folder
  // was read.
  for (const char* folder : {"ann-Trip", "bob-Trip"}) {
    std::filesystem::create_directories(dest / folder);
    test::write_file(dest / folder / "1_a.jpg", "x");
  }
  test::write_file(dest / "ann-Trip" / "2_b.mp4", "x");
  state_->session->value = Session{"t", "s", "12@N01", "ann", "Ann A", "a", "r"};
  const std::string albums = R"("albums": [{"id": "9", "title": "Trip", "count": 5}])";
  struct Case {
    std::string owner_part;
    uint64_t saved;
  };
  for (const auto& [owner_part, saved] :
       std::array{Case{"", 2}, Case{R"("ownerName": "",)", 2}, Case{R"("ownerName": "bob",)", 1},
                  Case{R"("ownerName": " ",)", 0}}) {
    Answer a = call("estimate_backup",
                    "{" + owner_part + R"("destDir": ")" + dest.string() + R"(", )" + albums + "}");
    ASSERT_TRUE(a.value && *a.value) << owner_part;
    EXPECT_EQ(dump_compact(**a.value),
              R"([{"id":"9","alreadySaved":)" + std::to_string(saved) + "}]")
        << owner_part;
  }
}

TEST_F(DispatcherTest, PendingJobRoundTripsThroughTheFile) {
  const auto folder = tmp_ / kAppIdentifier;
  std::filesystem::create_directories(folder);
  test::write_file(folder / "pending_job.json",
                   R"({"albums":[{"id":"1","title":"A","is_virtual":false}],"size":"Large",)"
                   R"("dest_dir":"/tmp/x"})");
  // The job's JSON is returned as stored, with its snake_case keys.
  Answer a = call("get_pending_job", "{}");
  ASSERT_TRUE(a.value && *a.value);
  EXPECT_EQ(json_str(**a.value, "/dest_dir"), "/tmp/x");
  EXPECT_EQ(json_str(**a.value, "/albums/0/title"), "A");
  call("clear_pending_job", "{}");
  EXPECT_FALSE(std::filesystem::exists(folder / "pending_job.json"));
  // Once cleared, the missing file reads as null rather than an error.
  a = call("get_pending_job", "{}");
  EXPECT_EQ(**a.value, Json(nullptr));
}

}  // namespace
}  // namespace tw
