/*
 * Tests for reading and writing the settings and consent files in the data folder. They cover how
 * a file's bytes become a record, the exact pretty text a save writes, that only saves create the
 * folder, and how saves fail. Every test works through the fixture's `app_` handle and `folder()`.
 * `put` plants exact bytes before a load, and `settings_to_json` / `consent_to_json` turn the
 * loaded record into JSON so `dump_compact` can be compared with an expected string. A load that
 * fails is recognised only by getting the default record back.
 */
#include "lib/local_store.hpp"

#include <array>
#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "download/pending_job.hpp"
#include "flickr/consent_store.hpp"
#include "support/data_folder_test.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

class LocalStoreTest : public test::DataFolderTest {
 protected:
  void put(std::string_view name, std::string_view bytes) {
    // The folder may not exist before the first row, so it is created before every write; later
    // rows overwrite the same file, so no row sees another row's bytes.
    fs::create_directories(folder());
    test::write_file(folder() / name, bytes);
  }
};

// Each row's bytes are the whole file; `want` is the record the load gives, as compact JSON.
// Rows that must fail also hold a well-formed field, so that a failure shows as the default.
TEST_F(LocalStoreTest, ReadingRulesForBothFiles) {
  struct Case {
    std::string_view file;
    std::string_view bytes;
    std::string_view want;
  };
  constexpr std::string_view kS = "settings.json";
  constexpr std::string_view kC = "consent.json";
  // The compact JSON of a default `Settings`: a null directory and two empty lists, which every
  // failing settings row expects.
  constexpr std::string_view kNoSettings =
      R"({"last_download_dir":null,"recent_users":[],"recent_searches":[]})";
  // The compact JSON of a default `Consent`, expected by every failing consent row.
  constexpr std::string_view kNoConsent = R"({"tos_version":null,"accepted_at":null})";
  // In the array form, positions are directory, users, searches, and each user is `[nsid,
  // username, realname]`; so `["/x",[["n","u","r"]],["s"]]` gives directory "/x", one user n/u/r
  // and one search "s". Missing trailing items take defaults and a fourth item fails. `want`
  // always lists keys in one fixed order, whatever order the file uses. `accepted_at` must be a
  // plain non-negative integer: 18446744073709551615 (2^64-1) loads, one more fails, and so do 1.0
  // and 1e3.
  const std::array cases{
      // object form, any key order, blanks around the value
      Case{kS, " \t\r\n{\"recent_searches\":[\"s\"],\"last_download_dir\":\"/x\"}\r\n",
           R"({"last_download_dir":"/x","recent_users":[],"recent_searches":["s"]})"},
      Case{
          kS, R"({"recent_users":[{"realname":"R","nsid":"1@N00","username":"u"}]})",
          R"({"last_download_dir":null,"recent_users":[{"nsid":"1@N00","username":"u","realname":"R"}],"recent_searches":[]})"},
      // unknown keys skipped, but their values must be well-formed
      Case{kS, R"({"last_download_dir":"/x","extra":{"deep":[1,{"a":null}]}})",
           R"({"last_download_dir":"/x","recent_users":[],"recent_searches":[]})"},
      Case{kS, R"({"last_download_dir":"/x","extra":})", kNoSettings},
      // array form, also nested, and a short array
      Case{
          kS, R"(["/x",[["n","u","r"]],["s"]])",
          R"({"last_download_dir":"/x","recent_users":[{"nsid":"n","username":"u","realname":"r"}],"recent_searches":["s"]})"},
      Case{kS, R"(["/x"])", R"({"last_download_dir":"/x","recent_users":[],"recent_searches":[]})"},
      Case{kS, R"(["/x",[],[],null])", kNoSettings},
      // not kept: a duplicate field, text after the value, a byte-order mark, other values
      Case{kS, R"({"last_download_dir":"/x","last_download_dir":"/y"})", kNoSettings},
      Case{kS, R"({"last_download_dir":"/x"} x)", kNoSettings},
      Case{kS, R"({"last_download_dir":"/x"}{})", kNoSettings},
      Case{kS, "\xEF\xBB\xBF{\"last_download_dir\":\"/x\"}", kNoSettings},
      Case{kS, "{\"last_download_dir\":\"/x\xff\"}", kNoSettings},
      Case{kS, "null", kNoSettings},
      Case{kS, "", kNoSettings},
      Case{kS, R"({"last_download_dir":"/x",)", kNoSettings},
      // one bad part fails the whole record
      Case{kS, R"({"last_download_dir":5,"recent_searches":["s"]})", kNoSettings},
      Case{kS, R"({"last_download_dir":"/x","recent_users":null})", kNoSettings},
      Case{kS, R"({"last_download_dir":"/x","recent_searches":null})", kNoSettings},
      Case{kS, R"({"last_download_dir":"/x","recent_searches":["a",1]})", kNoSettings},
      Case{kS, R"({"last_download_dir":"/x","recent_users":[{"nsid":"n","username":"u"}]})",
           kNoSettings},
      Case{
          kS,
          R"({"last_download_dir":"/x","recent_users":[{"nsid":"n","username":null,"realname":""}]})",
          kNoSettings},
      Case{kS, R"({"last_download_dir":"/x","recent_users":[["n","u"]]})", kNoSettings},
      Case{kS, R"({"last_download_dir":"/x","recent_users":[["n","u","r","x"]]})", kNoSettings},
      // the lists are read as they are, beyond the limits
      Case{
          kS, R"({"recent_searches":["1","2","3","4","5","6","7"]})",
          R"({"last_download_dir":null,"recent_users":[],"recent_searches":["1","2","3","4","5","6","7"]})"},

      Case{kC, R"({"accepted_at":1751155200,"tos_version":"2026-06-29"})",
           R"({"tos_version":"2026-06-29","accepted_at":1751155200})"},
      Case{kC, R"(["v1"])", R"({"tos_version":"v1","accepted_at":null})"},
      Case{kC, R"({"tos_version":""})", R"({"tos_version":"","accepted_at":null})"},
      Case{kC, R"({"tos_version":"v1","accepted_at":18446744073709551615})",
           R"({"tos_version":"v1","accepted_at":18446744073709551615})"},
      Case{kC, R"({"tos_version":"v1","accepted_at":0})",
           R"({"tos_version":"v1","accepted_at":0})"},
      Case{kC, R"(["v1",5,6])", kNoConsent},
      Case{kC, R"({"tos_version":"v1","accepted_at":"1751155200"})", kNoConsent},
      Case{kC, R"({"tos_version":"v1","accepted_at":-1})", kNoConsent},
      Case{kC, R"({"tos_version":"v1","accepted_at":1.0})", kNoConsent},
      Case{kC, R"({"tos_version":"v1","accepted_at":1e3})", kNoConsent},
      Case{kC, R"({"tos_version":"v1","accepted_at":18446744073709551616})", kNoConsent},
      Case{kC, R"({"tos_version":"v1","tos_version":"v2"})", kNoConsent},
      Case{kC, R"({"tos_version":1})", kNoConsent},
      Case{kC, "\xEF\xBB\xBF[\"v1\"]", kNoConsent},
      Case{kC, R"("v1")", kNoConsent},
  };
  for (const auto& [file, bytes, want] : cases) {
    put(file, bytes);
    // The file name of the row picks the loader and its matching to-JSON conversion.
    const Json got =
        file == kS ? settings_to_json(load_settings(app_)) : consent_to_json(load_consent(app_));
    // Streaming the file name and bytes names the failing row in the test output.
    EXPECT_EQ(dump_compact(got), want) << file << ": " << bytes;
  }
}

TEST_F(LocalStoreTest, PrettyFormatIsExact) {
  const Settings s{
      .last_download_dir = std::string("/home/J\xC3\xBCrgen/\"Bilder\"\\\t\x01\x1f\x7f"),
      .recent_users = {{"1@N00", "\xE6\x9D\xB1\xE4\xBA\xAC", ""}, {"2@N01", "b\n", "B\r\b\f"}},
      .recent_searches = {},
  };
  // ASSERT rather than EXPECT: if the save failed, comparing the file's text would only add noise.
  ASSERT_TRUE(save_settings(app_, s));
  EXPECT_EQ(
      test::read_file(folder() / "settings.json"),
      "{\n"
      "  \"last_download_dir\": \"/home/J\xC3\xBCrgen/\\\"Bilder\\\"\\\\\\t\\u0001\\u001f\x7f\",\n"
      "  \"recent_users\": [\n"
      "    {\n"
      "      \"nsid\": \"1@N00\",\n"
      "      \"username\": \"\xE6\x9D\xB1\xE4\xBA\xAC\",\n"
      "      \"realname\": \"\"\n"
      "    },\n"
      "    {\n"
      "      \"nsid\": \"2@N01\",\n"
      "      \"username\": \"b\\n\",\n"
      "      \"realname\": \"B\\r\\b\\f\"\n"
      "    }\n"
      "  ],\n"
      "  \"recent_searches\": []\n"
      "}");
  // Reading the escaped text back must give a record equal to the one saved, so the writer and the
  // reader agree on every escape above.
  EXPECT_EQ(load_settings(app_), s);

  const Settings t{
      .last_download_dir = {}, .recent_users = {}, .recent_searches = {"a/b", "\xE2\x80\xA8"}};
  ASSERT_TRUE(save_settings(app_, t));
  EXPECT_EQ(test::read_file(folder() / "settings.json"),
            "{\n"
            "  \"last_download_dir\": null,\n"
            "  \"recent_users\": [],\n"
            "  \"recent_searches\": [\n"
            "    \"a/b\",\n"
            "    \"\xE2\x80\xA8\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(load_settings(app_), t);
}

// Finding the data folder creates nothing: every reader of its three files, and every lookup
// of their paths, leaves no trace; each writer creates the folder when it writes.
TEST_F(LocalStoreTest, OnlyWritersCreateTheDataFolder) {
  // With no data folder, each loader gives its default or nothing, and removing an absent pending
  // job must neither fail nor create anything.
  EXPECT_EQ(load_settings(app_), Settings{});
  EXPECT_EQ(load_consent(app_), Consent{});
  EXPECT_EQ(load_pending_job(app_), std::nullopt);
  remove_pending_job(app_);
  // `value_or("")` makes an error result compare unequal instead of throwing; the lookup only
  // computes the path.
  EXPECT_EQ(settings_path(app_).value_or(""), folder() / "settings.json");
  EXPECT_EQ(consent_path(app_).value_or(""), folder() / "consent.json");
  EXPECT_EQ(pending_job_path(app_).value_or(""), folder() / "pending_job.json");
  EXPECT_FALSE(fs::exists(folder()));
  // The whole temporary root stays empty, so no parent of the data folder was made either.
  EXPECT_TRUE(fs::is_empty(tmp_.path()));

  struct Case {
    std::string_view file;
    std::function<void(const AppHandle&)> write;
  };
  const std::array cases{
      Case{"settings.json",
           [](const AppHandle& app) { EXPECT_TRUE(save_settings(app, Settings{})); }},
      Case{"consent.json",
           [](const AppHandle& app) {
             EXPECT_TRUE(save_consent(app, Consent{"v", 1}));
           }},
      Case{"pending_job.json",
           [](const AppHandle& app) { save_pending_job(app, DownloadRequest{}); }},
  };
  for (const auto& [file, write] : cases) {
    SCOPED_TRACE(file);
    // A fresh home per row, with a data root two levels below it that does not exist, so each
    // writer alone must create every missing parent.
    test::TempDir home;
    write(test::app_in(DataDir::at(home.path() / "deep" / "er")));
    // Each file lands under the `kAppIdentifier` folder inside the given data root.
    EXPECT_TRUE(fs::is_regular_file(home / "deep" / "er" / kAppIdentifier / file));
  }
}

// This test shows that a save which cannot create the folder fails with the system's error text.
TEST_F(LocalStoreTest, FolderThatCannotBeCreatedFailsEverySaveWithTheSystemText) {
  // A regular file where the identifier folder belongs: creating the folder fails even for root.
  test::write_file(folder(), "not a folder");
  const auto saved = save_settings(
      app_, Settings{.last_download_dir = "/x", .recent_users = {}, .recent_searches = {}});
  ASSERT_FALSE(saved);
  // The error is a single line of system text followed by " (os error N)".
  EXPECT_THAT(saved.error(), ::testing::MatchesRegex("[^\n]+ \\(os error [0-9]+\\)"));
  // The path is still reported although the folder can never be created there.
  EXPECT_EQ(settings_path(app_).value_or(""), folder() / "settings.json");
  EXPECT_EQ(load_settings(app_), Settings{});
  // The failed save left the blocking file's bytes untouched.
  EXPECT_EQ(test::read_file(folder()), "not a folder");

  // With no known data location, a save fails with the fixed text "unknown path" and a load
  // quietly gives the default.
  const AppHandle nowhere = test::app_in(DataDir::unknown());
  EXPECT_EQ(save_settings(nowhere, Settings{}).error(), "unknown path");
  EXPECT_EQ(load_settings(nowhere), Settings{});
}

}  // namespace
}  // namespace tw
