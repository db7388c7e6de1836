/*
 * Tests for the terms commands. `accept_tos` stores a version and a time in consent.json, and
 * `get_consent` gives back only the stored version, or null. `unix_seconds` turns a time point
 * into whole seconds, and `open_legal` hands one of three fixed page addresses to the app's
 * opener. A recording opener installed in `SetUp` keeps each address and can be made to fail with
 * a chosen text.
 */
#include "lib/terms_commands.hpp"

#include <array>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "flickr/consent_store.hpp"
#include "support/data_folder_test.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

using std::chrono::system_clock;

class RecordingOpener : public Opener {
 public:
  Status open_uri(const std::string& uri) override {
    opened.push_back(uri);
    // The address is recorded even when the call fails, and a non-empty `error` becomes the
    // failure text.
    if (!error.empty()) return fail(error);
    return {};
  }
  std::vector<std::string> opened;
  std::string error;
};

class TermsCommandsTest : public test::DataFolderTest {
 protected:
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  void SetUp() override { app_.opener = opener_; }
  fs::path file() const { return folder() / "consent.json"; }
};

// Each accept replaces the stored consent, even with an empty version, and the file holds the
// pretty text. Without a time argument the current clock is used, so the stored seconds are at
// least those read just before.
TEST_F(TermsCommandsTest, AcceptStoresVersionAndTimeAndReplacesTheFormer) {
  EXPECT_EQ(get_consent(app_), Json(nullptr));

  auto r = accept_tos(app_, "2026-06-29", system_clock::from_time_t(1751155200));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, Json(nullptr));
  EXPECT_EQ(get_consent(app_), Json("2026-06-29"));

  ASSERT_TRUE(accept_tos(app_, "", system_clock::from_time_t(1751155300)));
  EXPECT_EQ(get_consent(app_), Json(""));
  EXPECT_EQ(test::read_file(file()),
            "{\n  \"tos_version\": \"\",\n  \"accepted_at\": 1751155300\n}");

  const auto before = unix_seconds(system_clock::now());
  ASSERT_TRUE(accept_tos(app_, "v3"));
  const auto stored = load_consent(app_);
  EXPECT_EQ(stored.tos_version, "v3");
  ASSERT_TRUE(stored.accepted_at);
  EXPECT_GE(*stored.accepted_at, before);
}

// A clock before the epoch stores 0 rather than a negative or wrapped value.
TEST_F(TermsCommandsTest, ClockBefore1970StoresZero) {
  ASSERT_TRUE(accept_tos(app_, "v", system_clock::from_time_t(-86400)));
  EXPECT_EQ(load_consent(app_).accepted_at, 0u);
}

// Fractions are dropped, so 1999 ms gives 1, and any time before the epoch, even 1 ms, gives 0.
TEST(UnixSeconds, DropsTheFractionAndClampsBefore1970) {
  using namespace std::chrono_literals;
  const system_clock::time_point epoch{};
  const std::array<std::pair<system_clock::time_point, uint64_t>, 5> cases{{
      {epoch, 0},
      {epoch + 1999ms, 1},
      {epoch - 1ms, 0},
      {epoch - 3600s, 0},
      {epoch + 1751155200s + 999ms, 1751155200},
  }};
  for (const auto& [t, want] : cases) {
    EXPECT_EQ(unix_seconds(t), want) << t.time_since_epoch().count();
  }
}

TEST_F(TermsCommandsTest, FailedSaveGivesItsText) {
  const AppHandle nowhere = test::app_in(DataDir::unknown());
  EXPECT_EQ(accept_tos(nowhere, "v").error(), "unknown path");
  EXPECT_EQ(get_consent(nowhere), Json(nullptr));
}

TEST_F(TermsCommandsTest, OpenLegalOpensOnlyTheThreePages) {
  struct Case {
    std::string page;
    std::string opened;  // empty: refused with "unknown page"
  };
  const std::string site = build::kSiteBase;
  const std::array cases{
      Case{"terms", site + "/terms/"},
      Case{"privacy", site + "/privacy/"},
      Case{"copyright", site + "/copyright/"},
      Case{"Terms", ""},
      Case{"terms ", ""},
      Case{"", ""},
      Case{"../terms", ""},
      Case{"about", ""},
  };
  for (const auto& [page, opened] : cases) {
    // Cleared for each row, so each check sees only that row's call.
    opener_->opened.clear();
    auto r = open_legal(app_, page);
    if (opened.empty()) {
      ASSERT_FALSE(r) << page;
      EXPECT_EQ(r.error(), "unknown page");
      EXPECT_TRUE(opener_->opened.empty()) << page;
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, Json(nullptr));
      EXPECT_EQ(opener_->opened, std::vector<std::string>{opened});
    }
  }

  // The opener's failure text becomes the command's error unchanged.
  opener_->error = "Operation not supported";
  EXPECT_EQ(open_legal(app_, "privacy").error(), "Operation not supported");
}

}  // namespace
}  // namespace tw
