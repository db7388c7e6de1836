/*
 * Tests for the commands that keep the recent users, recent searches and last download directory
 * in settings.json. Each changing command loads the settings, alters one field, saves the whole
 * record and returns the new value as JSON. Every test checks both the returned value and what
 * `load_settings` reads back, so the fields a command does not touch must survive its write.
 * `break_the_file` and `DataDir::unknown()` drive the failing-save cases.
 */
#include "lib/recent_commands.hpp"

#include <array>
#include <cerrno>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "lib/local_store.hpp"
#include "platform/os_error.hpp"
#include "support/data_folder_test.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

using Users = std::vector<RecentUser>;
using Texts = std::vector<std::string>;

class RecentCommandsTest : public test::DataFolderTest {
 protected:
  fs::path file() const { return folder() / "settings.json"; }
  void store(const Settings& s) { ASSERT_TRUE(save_settings(app_, s)); }
  // Used by the failing-save test, whose expected text is the system message for EISDIR.
  void break_the_file() {
    // A folder where the file belongs: every write of it fails, every read gives the default.
    fs::create_directories(file());
  }
};

// Five users with distinct nsids; `kB` has an empty realname.
const RecentUser kA{"1@N00", "anna", "Anna A"};
const RecentUser kB{"2@N00", "ben", ""};
const RecentUser kC{"3@N00", "cleo", "Cleo C"};
const RecentUser kD{"4@N00", "dan", "Dan D"};
const RecentUser kE{"5@N00", "eve", "Eve E"};

// The nsid match is exact. A match is replaced by the added user, which goes first, and the list
// is cut to three. For example, {kA,kB,kC} plus kD gives {kD,kA,kB} and drops kC. Every stored
// copy of a duplicate goes: {kA,kB,kA} plus kA gives {kA,kB}. A stored list already over the limit
// is cut back to three as well.
TEST_F(RecentCommandsTest, AddRecentUserDedupesByNsidPutsFirstAndKeepsThree) {
  struct Case {
    Users stored;
    RecentUser added;
    Users want;
  };
  // Shares kB's nsid but not its names: the new names win and the entry moves to the front.
  const RecentUser b_renamed{"2@N00", "benjamin", "Ben B"};
  // These two differ from kA only by case or a leading space, so they count as different users.
  const RecentUser a_lower{"1@n00", "anna", "Anna A"};
  const RecentUser a_spaced{" 1@N00", "anna", "Anna A"};
  const std::array cases{
      Case{{}, kA, {kA}},
      Case{{kA, kB, kC}, b_renamed, {b_renamed, kA, kC}},
      Case{{kA, kB, kC}, kD, {kD, kA, kB}},
      Case{{kA, kB, kA}, kA, {kA, kB}},
      Case{{kA, kB, kC, kD}, kE, {kE, kA, kB}},
      Case{{kA}, a_lower, {a_lower, kA}},
      Case{{kA}, a_spaced, {a_spaced, kA}},
  };
  for (const auto& [stored, added, want] : cases) {
    // The directory and searches are stored too, so the check below proves the command keeps them.
    store({.last_download_dir = "/keep", .recent_users = stored, .recent_searches = {"q"}});
    auto got = add_recent_user(app_, added);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, recent_users_to_json(want)) << added.nsid;
    EXPECT_EQ(
        load_settings(app_),
        (Settings{.last_download_dir = "/keep", .recent_users = want, .recent_searches = {"q"}}));
  }
}

// The query is trimmed at both ends and then compared exactly and case-sensitively with the stored
// entries, which are not trimmed, so " cat" stays beside "cat". The list is cut to six. For
// example, eight stored entries plus "3" gives "3" first, then 1, 2, 4, 5, 6; "7" and "8" are
// dropped.
TEST_F(RecentCommandsTest, AddRecentSearchTrimsDedupesPutsFirstAndKeepsSix) {
  struct Case {
    Texts stored;
    std::string query;
    Texts want;
  };
  const std::array cases{
      Case{{}, "  cat  ", {"cat"}},
      Case{{"dog", "cat"}, "cat", {"cat", "dog"}},
      Case{{"cat"}, "Cat", {"Cat", "cat"}},
      Case{{" cat", "dog"}, "cat", {"cat", " cat", "dog"}},
      Case{{"a", "b", "a"}, "a", {"a", "b"}},
      Case{{}, "\xC2\xA0\xE3\x80\x80\t big  Cat\xE2\x80\xA9\n", {"big  Cat"}},
      Case{{"1", "2", "3", "4", "5", "6"}, "7", {"7", "1", "2", "3", "4", "5"}},
      Case{{"1", "2", "3", "4", "5", "6", "7", "8"}, "3", {"3", "1", "2", "4", "5", "6"}},
  };
  for (const auto& [stored, query, want] : cases) {
    store({.last_download_dir = "/keep", .recent_users = {kA}, .recent_searches = stored});
    auto got = add_recent_search(app_, query);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, Json(want)) << query;
    EXPECT_EQ(
        load_settings(app_),
        (Settings{.last_download_dir = "/keep", .recent_users = {kA}, .recent_searches = want}));
  }
}

// A query that trims to nothing returns the stored list and saves nothing: no file appears, and an
// existing file keeps its exact bytes.
TEST_F(RecentCommandsTest, BlankSearchWritesNothing) {
  const std::string blank = " \t\xC2\xA0\xE3\x80\x80\xE2\x80\x8A\r\n";
  auto got = add_recent_search(app_, blank);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, Json::array());
  EXPECT_FALSE(fs::exists(file()));

  // Written by another hand, compact: a write of any kind would change the bytes.
  const std::string bytes = R"({"recent_searches":["b","a"],"extra":1})";
  fs::create_directories(file().parent_path());
  test::write_file(file(), bytes);
  got = add_recent_search(app_, blank);
  ASSERT_TRUE(got) << got.error();
  // The returned list is the stored one, in its stored order.
  EXPECT_EQ(*got, Json({"b", "a"}));
  EXPECT_EQ(test::read_file(file()), bytes);
}

// The first write creates the file in the same pretty format as `save_settings`, with the other
// fields at their defaults.
TEST_F(RecentCommandsTest, FirstSearchCreatesTheFile) {
  ASSERT_TRUE(add_recent_search(app_, "owls"));
  EXPECT_EQ(test::read_file(file()),
            "{\n  \"last_download_dir\": null,\n  \"recent_users\": [],\n"
            "  \"recent_searches\": [\n    \"owls\"\n  ]\n}");
}

// `set_last_dir` stores the text exactly: no trimming, and an empty string stays a string rather
// than becoming null. It returns null on success.
TEST_F(RecentCommandsTest, LastDirIsStoredUnchangedAndListsStay) {
  EXPECT_EQ(get_last_dir(app_), Json(nullptr));
  // Four users, one over the cap; setting the directory writes them back untrimmed.
  store({.last_download_dir = {}, .recent_users = {kA, kB, kC, kD}, .recent_searches = {"q"}});
  for (const std::string dir : {"", "  /home/u/Pictures ", "/a"}) {
    auto r = set_last_dir(app_, dir);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json(nullptr));
    EXPECT_EQ(get_last_dir(app_), Json(dir));
  }
  // Four members, written by another hand, are read and written back as they are.
  EXPECT_EQ(get_recent_users(app_), recent_users_to_json({kA, kB, kC, kD}));
  EXPECT_EQ(get_recent_searches(app_), Json({"q"}));
}

// A user without a realname fails the whole load, so the getters give defaults. The next change
// starts from the default record, and the old "/old" directory is lost.
TEST_F(RecentCommandsTest, BrokenFileIsReplacedByTheChangeAlone) {
  fs::create_directories(file().parent_path());
  test::write_file(file(),
                   R"({"last_download_dir":"/old","recent_users":[{"nsid":"n","username":"u"}]})");
  EXPECT_EQ(get_last_dir(app_), Json(nullptr));
  EXPECT_EQ(get_recent_users(app_), Json::array());
  ASSERT_TRUE(add_recent_user(app_, kA));
  EXPECT_EQ(load_settings(app_),
            (Settings{.last_download_dir = {}, .recent_users = {kA}, .recent_searches = {}}));
}

// Every setter returns the exact system text for EISDIR, and every getter falls back to its
// default.
TEST_F(RecentCommandsTest, FailedSaveFailsTheCallWithTheSystemText) {
  break_the_file();
  const std::string want = os_error_text(EISDIR);
  auto dir = set_last_dir(app_, "/x");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), want);
  auto user = add_recent_user(app_, kA);
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error(), want);
  auto search = add_recent_search(app_, "owls");
  ASSERT_FALSE(search);
  EXPECT_EQ(search.error(), want);
  EXPECT_EQ(get_last_dir(app_), Json(nullptr));
  EXPECT_EQ(get_recent_users(app_), Json::array());
  EXPECT_EQ(get_recent_searches(app_), Json::array());

  const AppHandle nowhere = test::app_in(DataDir::unknown());
  EXPECT_EQ(add_recent_search(nowhere, "owls").error(), "unknown path");
}

// `recent_user_from_json` accepts an object with three string fields, ignoring extra keys, or an
// array of exactly three strings in the order nsid, username, realname. Anything else gives no
// value. Every row is valid JSON, so dereferencing `parse_strict` is sound.
TEST(RecentUserArgument, ReadsTheObjectOrThreeTexts) {
  struct Case {
    std::string_view json;
    bool ok;
  };
  const std::array cases{
      Case{R"({"nsid":"1@N00","username":"anna","realname":"Anna A","extra":[]})", true},
      Case{R"(["1@N00","anna","Anna A"])", true},
      Case{R"({"nsid":"1@N00","username":"anna"})", false},
      Case{R"({"nsid":"1@N00","username":null,"realname":"Anna A"})", false},
      Case{R"(["1@N00","anna"])", false},
      Case{R"(["1@N00","anna","Anna A",""])", false},
      Case{R"(["1@N00","anna",5])", false},
      Case{R"("1@N00")", false},
      Case{"null", false},
  };
  for (const auto& [json, ok] : cases) {
    auto user = recent_user_from_json(*parse_strict(json));
    EXPECT_EQ(user.has_value(), ok) << json;
    if (user) {
      // Every accepted row spells kA, so both forms must map their fields to the same members.
      EXPECT_EQ(*user, kA);
    }
  }
}

}  // namespace
}  // namespace tw
