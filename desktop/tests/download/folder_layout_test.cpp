// Destinations that ignore letter case: which album folders are one directory, which folders fold
// case, and a whole run into a real exFAT file system mounted through FUSE.
#include "download/folder_layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "download/backup_fixture.hpp"
#include "download/backup_run.hpp"
#include "download/exfat_mount.hpp"
#include "download/manifest.hpp"
#include "download/prepare.hpp"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(FoldCase, FoldsAtLeastAsMuchAsFileSystemsDo) {
  struct Case {
    std::string a, b;
    bool alike;
  };
  const std::vector<Case> cases{
      {"ada-Beach Trip", "ada-beach trip", true},
      {"1_Sunset", "1_SUNSET", true},
      {"Été", "éTÉ", true},
      {"Straße", "STRASSE", true},
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
      {"Ａ", "a", true},  // a full-width letter
      {"1_Sunset", "1_Sunset_", false},
      {"紅葉", "紅葉", true},
      {"\xff"
       "Ab",
       "\xff"
       "aB",
       true},  // not UTF-8: ASCII only
      {"\xff", "\xfe", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold_case(c.a) == fold_case(c.b), c.alike) << c.a << " / " << c.b;
  }
}

// The temporary folder tells letter case apart, as the usual Linux file systems do.
class CaseSensitiveLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dest_);
    write_file(dest_ / "Notes.txt", "x");
    if (folds_case(dest_, true)) GTEST_SKIP() << "the temporary folder ignores letter case";
  }
  TempDir tmp_;
  fs::path dest_ = tmp_ / "backup";
};

TEST_F(CaseSensitiveLayout, SpellingsStayTwoFoldersAndNothingIsLeftBehind) {
  fs::create_directories(dest_ / "ada-Gulls");
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_directory_symlink(tmp_ / "elsewhere", dest_ / "ada-Away");
  fs::create_directory_symlink(tmp_ / "elsewhere", dest_ / "ada-Also away");
  const FolderLayout layout = lay_out_folders(
      dest_,
      {"ada-Beach Trip", "ada-beach trip", "ada-Gulls", "ada-GULLS", "ada-Away", "ada-Also away"});
  EXPECT_EQ(layout.folder_of.at("ada-Beach Trip"), "ada-Beach Trip");
  EXPECT_EQ(layout.folder_of.at("ada-beach trip"), "ada-beach trip");
  EXPECT_EQ(layout.folder_of.at("ada-Gulls"), "ada-Gulls");
  EXPECT_EQ(layout.folder_of.at("ada-GULLS"), "ada-GULLS");
  // Two names of one directory are one folder, whatever their spelling.
  EXPECT_EQ(layout.folder_of.at("ada-Also away"), "ada-Away");
  EXPECT_THAT(layout.case_folding, IsEmpty());
  // The folders made for the test are gone again; no probe is left.
  EXPECT_THAT(files_in(dest_), ElementsAre("Notes.txt", "ada-Also away", "ada-Away", "ada-Gulls"));
  EXPECT_THAT(files_in(dest_ / "ada-Gulls"), IsEmpty());
}

TEST_F(CaseSensitiveLayout, AMissingDestinationIsNotMade) {
  const fs::path missing = dest_ / "new" / "deeper";
  const FolderLayout layout = lay_out_folders(missing, {"ada-Beach Trip", "ada-beach trip"});
  EXPECT_EQ(layout.folder_of.at("ada-beach trip"), "ada-beach trip");
  EXPECT_THAT(layout.case_folding, IsEmpty());
  EXPECT_FALSE(fs::exists(dest_ / "new"));
  EXPECT_THAT(files_in(dest_), ElementsAre("Notes.txt"));
}

// A backup destination on an exFAT drive.
class ExfatBackupTest : public BackupTest {
 protected:
  ExfatBackupTest() : BackupTest(two_spellings()) {}

  static standin::SampleData two_spellings() {
    standin::SampleData d = backup_world();
    const std::vector<std::pair<std::string, std::string>> photos{
        {"70000000001", "sunset"}, {"70000000002", "Pier"}, {"70000000003", "Dunes"},
        {"70000000004", "Sunset"}, {"70000000005", "pier"}, {"70000000006", "Gulls"}};
    for (const auto& [id, title] : photos) {
      standin::Photo p = d.photos.front();
      p.id = id;
      p.title = title;
      p.secret = "s" + id.substr(id.size() - 4);
      d.photos.push_back(p);
    }
    d.albums.push_back(standin::Album{"72157600000000021",
                                      kAda,
                                      "Beach Trip",
                                      "",
                                      "70000000001",
                                      {"70000000001", "70000000002", "70000000003"}});
    d.albums.push_back(standin::Album{"72157600000000022",
                                      kAda,
                                      "beach trip",
                                      "",
                                      "70000000004",
                                      {"70000000004", "70000000005", "70000000006"}});
    return d;
  }

  void SetUp() override {
    BackupTest::SetUp();
    if (HasFatalFailure()) return;
    mount_ = std::make_unique<ExfatMount>(tmp_ / "drive.img", dest());
    if (!mount_->skip_reason().empty()) GTEST_SKIP() << "no exFAT mount: " << mount_->skip_reason();
  }

  DownloadRequest both_albums() const {
    DownloadRequest r = request();
    r.albums = {set_album("72157600000000021", "Beach Trip"),
                set_album("72157600000000022", "beach trip")};
    return r;
  }

  // Destroyed before the temporary folder that holds the image and the mount point.
  std::unique_ptr<ExfatMount> mount_;
};

TEST_F(ExfatBackupTest, SpellingsAreOneFolderThatFoldsCase) {
  fs::create_directories(dest() / "ada-Gulls");
  const FolderLayout layout = lay_out_folders(
      dest(), {"ada-Beach Trip", "ada-Harbour", "ada-beach trip", "ada-GULLS", "ada-gulls"});
  EXPECT_EQ(layout.folder_of.at("ada-beach trip"), "ada-Beach Trip");
  EXPECT_EQ(layout.folder_of.at("ada-gulls"), "ada-GULLS");
  EXPECT_EQ(layout.folder_of.at("ada-Harbour"), "ada-Harbour");
  EXPECT_THAT(layout.case_folding,
              UnorderedElementsAre("ada-Beach Trip", "ada-Harbour", "ada-GULLS"));
  EXPECT_THAT(files_in(dest()), ElementsAre("ada-Gulls"));
  EXPECT_THAT(files_in(dest() / "ada-Gulls"), IsEmpty());
}

TEST_F(ExfatBackupTest, NamesDifferingInCaseAreOneNameButTheSamePhotosCapitalsCount) {
  const fs::path folder = dest() / "f";
  fs::create_directories(folder);
  write_file(folder / "3_Boat.JPG", "x");
  Manifests manifests;
  NameClaims claims(manifests, {"f"});
  struct Case {
    BackupItem item;
    NameChoice expected;
  };
  const std::vector<Case> cases{
      {{"111", "sunset", "f", 1}, {"1_sunset", std::nullopt}},
      {{"222", "Sunset", "f", 1}, {"1_Sunset_222", std::nullopt}},
      {{"333", "Boat", "f", 3}, {"3_Boat", "3_Boat.jpg"}},
      {{"444", "BOAT", "f", 3}, {"3_BOAT_444", std::nullopt}},
  };
  for (const auto& [item, expected] : cases) {
    const NameChoice got = choose_name(item, dest(), manifests, claims);
    EXPECT_EQ(got.base_name, expected.base_name) << item.id;
    EXPECT_EQ(got.on_disk, expected.on_disk) << item.id;
  }
}

TEST_F(ExfatBackupTest, TwoAlbumsWhoseTitlesDifferInCaseLoseNothing) {
  ASSERT_TRUE(download_albums(app_, state_, both_albums()));
  EXPECT_EQ(events().back()["completed"], 6);
  EXPECT_TRUE(events().back()["error"].is_null());

  // One folder, holding every photo with its own bytes, each recorded once.
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(dest()))
    if (e.is_directory()) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  const fs::path folder = folders.front();
  const Manifest m = load_manifest(folder);
  ASSERT_EQ(m.photos.size(), 6u);
  std::set<std::string> files;
  for (const auto& [id, entry] : m.photos) {
    EXPECT_EQ(read_file(folder / entry.file), media_.content(id)) << id << " " << entry.file;
    files.insert(fold_case(entry.file));
  }
  EXPECT_EQ(files.size(), 6u);
  size_t media_files = 0;
  for (const auto& name : files_in(folder))
    media_files += name.ends_with(".jpg") ? 1 : 0;
  EXPECT_EQ(media_files, 6u);

  // One folder report lists both albums' photos.
  const std::string report = read_file(folder / "Tarnwick-report-2025-03-01-14-05-09.txt");
  EXPECT_THAT(report, HasSubstr("Backed up: 6 item(s) on disk"));
  for (const char* title : {"sunset", "Pier", "Dunes", "Sunset", "pier", "Gulls"})
    EXPECT_THAT(report, HasSubstr("  - " + std::string(title) + " — ")) << title;
  EXPECT_THAT(read_file(dest() / "Tarnwick-backup-2025-03-01-14-05-09.txt"),
              HasSubstr("Backed up: 6 item(s) on disk"));

  // Again: every photo is found as its own file, and nothing is fetched.
  const size_t media_before = media_.requests().size();
  ASSERT_TRUE(download_albums(app_, state_, both_albums()));
  EXPECT_EQ(media_.requests().size(), media_before);
  EXPECT_THAT(read_file(folder / "Tarnwick-report-2025-03-01-14-05-09.txt"),
              HasSubstr("already on disk (6)"));

  // With the manifest gone, the names alone still tell the photos apart.
  fs::remove(folder / ".tarnwick-manifest.json");
  ASSERT_TRUE(download_albums(app_, state_, both_albums()));
  EXPECT_EQ(media_.requests().size(), media_before);
}

}  // namespace
}  // namespace tw::test
