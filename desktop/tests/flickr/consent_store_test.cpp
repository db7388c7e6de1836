/*
 * Tests save_consent and load_consent in a temporary data folder. A save writes pretty-printed
 * JSON to consent.json.tmp and then renames it over consent.json; load_consent gives an empty
 * Consent when the file cannot be read. The failure cases put folders where either file should go,
 * then check the error text and what is left on disk.
 */
#include "flickr/consent_store.hpp"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/os_error.hpp"
#include "support/data_folder_test.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

class ConsentStoreTest : public test::DataFolderTest {
 protected:
};

TEST_F(ConsentStoreTest, SavesPrettyThroughTheTemporaryFile) {
  // The version holds a quote, non-ASCII bytes and a tab: the quote and tab are escaped, and the
  // non-ASCII bytes are written raw.
  const Consent c{.tos_version = "2026-06-29 \"\xC3\xA9\"\t", .accepted_at = 1751155200};
  ASSERT_TRUE(save_consent(app_, c));
  EXPECT_EQ(test::read_file(folder() / "consent.json"),
            "{\n  \"tos_version\": \"2026-06-29 \\\"\xC3\xA9\\\"\\t\",\n"
            "  \"accepted_at\": 1751155200\n}");
  // After a successful rename, no temporary file remains.
  EXPECT_FALSE(fs::exists(folder() / "consent.json.tmp"));
  EXPECT_EQ(load_consent(app_), c);

  // An empty Consent writes null for both fields and loads back equal.
  ASSERT_TRUE(save_consent(app_, Consent{}));
  EXPECT_EQ(test::read_file(folder() / "consent.json"),
            "{\n  \"tos_version\": null,\n  \"accepted_at\": null\n}");
  EXPECT_EQ(load_consent(app_), Consent{});
}

TEST_F(ConsentStoreTest, FailedRenameKeepsTheFormerFileAndTheTemporaryOne) {
  // A folder in place of "consent.json" cannot be replaced by a rename, even by root.
  fs::create_directories(folder() / "consent.json" / "kept");
  test::write_file(folder() / "consent.json" / "kept" / "old", "former");

  // The temporary file is written, but the rename over a folder fails with EISDIR.
  const auto saved = save_consent(app_, Consent{.tos_version = "v2", .accepted_at = 7});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), os_error_text(EISDIR));
  EXPECT_EQ(test::read_file(folder() / "consent.json" / "kept" / "old"), "former");
  EXPECT_EQ(test::read_file(folder() / "consent.json.tmp"),
            "{\n  \"tos_version\": \"v2\",\n  \"accepted_at\": 7\n}");
  // The folder in the way cannot be loaded, so the load falls back to the empty Consent.
  EXPECT_EQ(load_consent(app_), Consent{});
}

TEST_F(ConsentStoreTest, FailedTemporaryWriteLeavesTheFileUnchanged) {
  ASSERT_TRUE(save_consent(app_, Consent{.tos_version = "v1", .accepted_at = 1}));
  // With a folder at the temporary path, the write fails before any rename.
  fs::create_directories(folder() / "consent.json.tmp");

  const auto saved = save_consent(app_, Consent{.tos_version = "v2", .accepted_at = 2});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), os_error_text(EISDIR));
  // The earlier consent is still the one that loads.
  EXPECT_EQ(load_consent(app_), (Consent{.tos_version = "v1", .accepted_at = 1}));
}

TEST_F(ConsentStoreTest, NoDataFolderGivesUnknownPathAndTheDefault) {
  // With no data folder known, save_consent and consent_path both report "unknown path", and
  // load_consent gives the default.
  const AppHandle nowhere = test::app_in(DataDir::unknown());
  EXPECT_EQ(save_consent(nowhere, Consent{.tos_version = "v", .accepted_at = 1}).error(),
            "unknown path");
  EXPECT_EQ(consent_path(nowhere).error(), "unknown path");
  EXPECT_EQ(load_consent(nowhere), Consent{});
}

}  // namespace
}  // namespace tw
