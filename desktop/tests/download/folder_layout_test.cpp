// Destinations that ignore letter case: which album folders are one directory, which folders fold
// case, and a whole run into a real exFAT file system mounted through FUSE.
#include "download/folder_layout.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "download/backup_fixture.hpp"
#include "download/backup_run.hpp"
#include "download/child_run.hpp"
#include "download/exfat_mount.hpp"
#include "download/manifest.hpp"
#include "download/prepare.hpp"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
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
      {"\u03AA\u0301", "\u0390", true},  // Ϊ́ and ΐ
      {"\u03AB\u0301", "\u03B0", true},  // Ϋ́ and ΰ
      {"ß\u0301", "sś", true},
      {"ß\u0301", "SŚ", true},
      {"ᾳ\u0315", "α\u0315ι", true},  // a subscript iota, a mark after it
      {"ᏣᎳᎩ", "ꮳꮃꭹ", true},     // Cherokee, in capitals and in small letters
      {"ᏣᎳᎩ", "ꮳꮃꭸ", false},
      {"™", "tm", true},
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

std::string utf8(gunichar c) {
  char buf[6];
  return std::string(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
}

std::string normalized(const std::string& text, GNormalizeMode mode) {
  gchar* n = g_utf8_normalize(text.c_str(), -1, mode);
  std::string out(n);
  g_free(n);
  return out;
}

std::string code_points(const std::string& text) {
  std::string out;
  for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X ", g_utf8_get_char(p));
    out += buf;
  }
  return out;
}

struct NamePair {
  std::string a, b;
  bool operator==(const NamePair&) const = default;
};

// How many of `pairs` fold apart, the first few of them spelled out; empty when none does.
std::string folding_apart(const std::vector<NamePair>& pairs) {
  size_t apart = 0;
  std::string shown;
  for (const auto& [a, b] : pairs) {
    if (fold_case(a) == fold_case(b)) continue;
    if (++apart <= 5) shown += "\n  " + code_points(a) + "/ " + code_points(b);
  }
  if (apart == 0) return "";
  return std::to_string(apart) + " of " + std::to_string(pairs.size()) + " fold apart:" + shown;
}

// Each Cherokee capital (U+13A0 to U+13F5) beside its small letter (U+AB70 to U+ABBF, then
// U+13F8 to U+13FD): one name where case is ignored, and each letter another name.
TEST(FoldCase, CherokeeLettersFoldWithTheirCapitalsOnly) {
  std::vector<NamePair> pairs;
  std::set<std::string> keys;
  for (gunichar capital = 0x13A0; capital <= 0x13F5; ++capital) {
    const gunichar small = capital < 0x13F0 ? capital - 0x13A0 + 0xAB70 : capital - 0x13F0 + 0x13F8;
    pairs.push_back({"1_" + utf8(capital) + "Sunset", "1_" + utf8(small) + "sunset"});
    keys.insert(fold_case(pairs.back().a));
  }
  EXPECT_EQ(folding_apart(pairs), "");
  EXPECT_EQ(keys.size(), pairs.size());
}

// Greek spellings that decompose alike once case is folded, as case-folding file systems compare
// names: a letter with a subscript iota and a mark written after it beside the letter with that
// mark and the iota written out (in small or capital), and a letter precomposed with several
// marks beside its capital precomposed with the first mark only.
TEST(FoldCase, GreekSpellingsThatDecomposeAlikeFoldAlike) {
  std::vector<NamePair> pairs;
  for (gunichar c = 0x0370; c <= 0x1FFF; c = c == 0x03FF ? 0x1F00 : c + 1) {
    if (g_unichar_type(c) == G_UNICODE_UNASSIGNED) continue;
    const std::string decomposed = normalized(utf8(c), G_NORMALIZE_NFD);
    const std::string subscript = utf8(0x0345);
    if (decomposed.ends_with(subscript)) {
      const std::string rest = decomposed.substr(0, decomposed.size() - subscript.size());
      for (gunichar mark = 0x0300; mark <= 0x036F; ++mark) {
        // Marks that go before the subscript iota (its class is 240) in a decomposed name.
        const int mark_class = g_unichar_combining_class(mark);
        if (mark_class == 0 || mark_class >= 240) continue;
        pairs.push_back({utf8(c) + utf8(mark), rest + utf8(mark) + "ι"});
        pairs.push_back({utf8(c) + utf8(mark), rest + utf8(mark) + "Ι"});
      }
    }
    if (g_utf8_strlen(decomposed.c_str(), -1) > 2) {
      const gchar* letter = decomposed.c_str();
      const gchar* first_mark = g_utf8_next_char(letter);
      const gchar* later_marks = g_utf8_next_char(first_mark);
      const std::string capital =
          utf8(g_unichar_toupper(g_utf8_get_char(letter))) + std::string(first_mark, later_marks);
      pairs.push_back({utf8(c), normalized(capital, G_NORMALIZE_NFC) + later_marks});
    }
  }
  // Some of them by name.
  EXPECT_THAT(pairs, Contains(NamePair{"\u0390", "\u03AA\u0301"}));  // ΐ, Ϊ́
  EXPECT_THAT(pairs, Contains(NamePair{"\u1FB3\u0315", "\u03B1\u0315\u03B9"}));
  EXPECT_THAT(pairs, Contains(NamePair{"\u1F84\u0323", "\u03B1\u0313\u0301\u0323\u0399"}));
  EXPECT_EQ(folding_apart(pairs), "");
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

// A missing destination is told as the folder it will be: two spellings stay two folders. The
// destination and its parents stay, as the run writes into them; nothing made inside it for the
// test is left.
TEST_F(CaseSensitiveLayout, AMissingDestinationKeepsSpellingsApartAndStaysEmpty) {
  const fs::path missing = dest_ / "new" / "deeper";
  const FolderLayout layout = lay_out_folders(missing, {"ada-Beach Trip", "ada-beach trip"});
  EXPECT_EQ(layout.folder_of.at("ada-beach trip"), "ada-beach trip");
  EXPECT_THAT(layout.case_folding, IsEmpty());
  EXPECT_THAT(files_in(dest_), ElementsAre("Notes.txt", "new"));
  EXPECT_THAT(files_in(dest_ / "new"), ElementsAre("deeper"));
  EXPECT_THAT(files_in(missing), IsEmpty());
}

TEST(FolderLayoutChild, DISABLED_LaysOut) {
  (void)lay_out_folders(env_text("TW_LAYOUT_DEST"), {"ada-Harbour"});
}

// Another program makes the destination while the test of a missing one is under way: it finds
// the folder there and takes it as made. What it writes into it afterwards is written. The
// lay-out runs in a child, held by the sync watcher while its probe file is in the destination.
TEST(LayoutBesideAnotherWriter, AWriterThatTookTheDestinationAsMadeCanWriteIntoIt) {
  TempDir tmp;
  const fs::path watch = tmp / "watch";
  fs::create_directories(watch);
  const fs::path dest = fs::weakly_canonical(tmp.path()) / "x" / "dest";
  std::vector<std::string> vars = watched_environment(watch / "log");
  vars.push_back("TW_LAYOUT_DEST=" + dest.string());
  vars.push_back("TW_PROBE_HOLD=" + dest.string());
  const pid_t child = spawn_test_child("FolderLayoutChild.DISABLED_LaysOut", std::move(vars));
  int status = 0;
  bool ended = false;
  ASSERT_TRUE(poll_until(
      [&] {
        ended = ended || ::waitpid(child, &status, WNOHANG) == child;
        return ended || fs::exists(watch / "held");
      },
      kFailureBound));
  if (ended) FAIL() << "the test of names never made its probe in the destination";

  std::error_code ec;
  fs::create_directories(dest, ec);
  ASSERT_FALSE(ec) << ec.message();
  write_file(watch / "release", "");
  status = wait_for_child(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  const int fd =
      ::open((dest / "notes.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0) << "the writer's file: " << std::strerror(errno);
  if (fd >= 0) ::close(fd);
  EXPECT_THAT(files_in(dest), ElementsAre("notes.txt"));
}

// A folder holding two entries whose names differ only in case, each letter in the other case,
// tells case apart, also when it is only looked at; a missing destination inside it does too.
TEST_F(CaseSensitiveLayout, TwoEntriesWhoseNamesDifferInCaseShowAFolderThatTellsCaseApart) {
  struct Case {
    std::string a, b;
    bool folders;
  };
  const std::vector<Case> cases{
      {"ab", "AB", false},
      {"ada-Gulls", "ADA-gULLS", true},
      {"1_Boat.jpg", "1_bOAT.JPG", false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const fs::path folder = tmp_ / ("pair" + std::to_string(i));
    fs::create_directories(folder);
    for (const auto& name : {c.a, c.b}) {
      if (c.folders) {
        fs::create_directory(folder / name);
      } else {
        write_file(folder / name, name);
      }
    }
    EXPECT_FALSE(folds_case(folder, false)) << c.a;
    const FolderLayout layout =
        lay_out_folders(folder / "new", {"ada-Beach Trip", "ada-beach trip"});
    EXPECT_EQ(layout.folder_of.at("ada-beach trip"), "ada-beach trip") << c.a;
    EXPECT_THAT(layout.case_folding, IsEmpty()) << c.a;
    EXPECT_THAT(files_in(folder), UnorderedElementsAre(c.a, c.b, "new"));
    EXPECT_THAT(files_in(folder / "new"), IsEmpty());
  }
}

// Two albums whose titles differ only in letter case: "Beach Trip" (sunset, Pier, Dunes) and
// "beach trip" (Sunset, pier, Gulls).
class TwoSpellingsTest : public BackupTest {
 protected:
  TwoSpellingsTest() : BackupTest(two_spellings()) {}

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

  DownloadRequest both_albums(const fs::path& dest_dir) const {
    DownloadRequest r = request();
    r.dest_dir = dest_dir.string();
    r.albums = {set_album("72157600000000021", "Beach Trip"),
                set_album("72157600000000022", "beach trip")};
    return r;
  }

  std::vector<fs::path> folders_in(const fs::path& dir) const {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_directory()) folders.push_back(e.path());
    std::sort(folders.begin(), folders.end());
    return folders;
  }
};

// Where letter case counts, the two albums are two folders, also in a destination the run makes.
TEST_F(TwoSpellingsTest, WhereCaseCountsTheAlbumsAreTwoFoldersAlsoInANewDestination) {
  fs::create_directories(dest());
  if (folds_case(dest(), true)) GTEST_SKIP() << "the temporary folder ignores letter case";
  fs::create_directories(dest() / "old");
  fs::create_directories(dest() / "x");
  for (const fs::path& to : {dest() / "old", dest() / "x" / "dest"}) {
    SCOPED_TRACE(to);
    ASSERT_TRUE(download_albums(app_, state_, both_albums(to)));
    EXPECT_TRUE(events().back()["error"].is_null());
    const std::vector<fs::path> folders = folders_in(to);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].filename(), "ada-Beach Trip");
    EXPECT_EQ(folders[1].filename(), "ada-beach trip");
    const std::vector<std::pair<std::string, std::string>> saved{
        {"ada-Beach Trip/1_sunset.jpg", "70000000001"},
        {"ada-Beach Trip/2_Pier.jpg", "70000000002"},
        {"ada-Beach Trip/3_Dunes.jpg", "70000000003"},
        {"ada-beach trip/1_Sunset.jpg", "70000000004"},
        {"ada-beach trip/2_pier.jpg", "70000000005"},
        {"ada-beach trip/3_Gulls.jpg", "70000000006"}};
    for (const auto& [file, id] : saved) {
      EXPECT_TRUE(read_file(to / file) == media_.content(id)) << file;
    }
  }
}

// A backup destination on an exFAT drive.
class ExfatBackupTest : public TwoSpellingsTest {
 protected:
  void SetUp() override {
    TwoSpellingsTest::SetUp();
    if (HasFatalFailure()) return;
    mount_ = std::make_unique<ExfatMount>(tmp_ / "drive.img", dest());
    if (!mount_->skip_reason().empty()) GTEST_SKIP() << "no exFAT mount: " << mount_->skip_reason();
  }

  // The run's folders of albums whose titles exFAT tells apart only by characters that have no
  // case ("２０２４" in full-width digits, the ligature "ﬁ"), beside two that differ in case only.
  static std::vector<std::string> drive_names() {
    return {"ada-Beach Trip",
            "ada-Harbour",
            "ada-beach trip",
            "Owner-2024",
            "Owner-\uFF12\uFF10\uFF12\uFF14",
            "Owner-\uFB01sh",
            "Owner-fish"};
  }
  static void expect_drive_layout(const FolderLayout& layout) {
    EXPECT_EQ(layout.folder_of.at("ada-beach trip"), "ada-Beach Trip");
    for (const auto& name : drive_names()) {
      if (name != "ada-beach trip") {
        EXPECT_EQ(layout.folder_of.at(name), name);
      }
    }
    // Every folder folds case; "ada-beach trip" is no folder of its own.
    std::set<std::string> folding;
    for (const auto& name : drive_names()) {
      if (layout.case_folding.contains(name)) folding.insert(name);
    }
    EXPECT_THAT(folding, UnorderedElementsAre("ada-Beach Trip", "ada-Harbour", "Owner-2024",
                                              "Owner-\uFF12\uFF10\uFF12\uFF14", "Owner-\uFB01sh",
                                              "Owner-fish"));
  }

  void backs_up_both_albums_into_one_folder(const fs::path& to);

  // Destroyed before the temporary folder that holds the image and the mount point.
  std::unique_ptr<ExfatMount> mount_;
};

TEST_F(ExfatBackupTest, SpellingsAreOneFolderThatFoldsCase) {
  fs::create_directories(dest() / "ada-Gulls");
  std::vector<std::string> names = drive_names();
  names.insert(names.end(), {"ada-GULLS", "ada-gulls"});
  const FolderLayout layout = lay_out_folders(dest(), names);
  EXPECT_EQ(layout.folder_of.at("ada-gulls"), "ada-GULLS");
  EXPECT_EQ(layout.folder_of.at("ada-GULLS"), "ada-GULLS");
  EXPECT_TRUE(layout.case_folding.contains("ada-GULLS"));
  EXPECT_EQ(layout.case_folding.size(), 7u);
  expect_drive_layout(layout);
  EXPECT_THAT(files_in(dest()), ElementsAre("ada-Gulls"));
  EXPECT_THAT(files_in(dest() / "ada-Gulls"), IsEmpty());
}

// The drive's file system gives each spelling of a name its own inode number. A missing
// destination on it is told as the drive tells names, whether the drive holds anything that
// could show it or not; the destination stays, and nothing made in it for the test is left.
TEST_F(ExfatBackupTest, AMissingDestinationIsToldAsTheDriveTellsNames) {
  for (const bool drive_holds_a_folder : {false, true}) {
    SCOPED_TRACE(drive_holds_a_folder ? "a folder on the drive" : "an empty drive");
    fs::remove_all(dest() / "x");
    if (drive_holds_a_folder) fs::create_directories(dest() / "ada-Gulls");
    expect_drive_layout(lay_out_folders(dest() / "x" / "new", drive_names()));
    if (drive_holds_a_folder) {
      EXPECT_THAT(files_in(dest()), ElementsAre("ada-Gulls", "x"));
      EXPECT_THAT(files_in(dest() / "ada-Gulls"), IsEmpty());
    } else {
      EXPECT_THAT(files_in(dest()), ElementsAre("x"));
    }
    EXPECT_THAT(files_in(dest() / "x"), ElementsAre("new"));
    EXPECT_THAT(files_in(dest() / "x" / "new"), IsEmpty());
  }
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

// Both albums into `to` on the drive: nothing lost, nothing taken for another photo.
void ExfatBackupTest::backs_up_both_albums_into_one_folder(const fs::path& to) {
  ASSERT_TRUE(download_albums(app_, state_, both_albums(to)));
  EXPECT_EQ(events().back()["completed"], 6);
  EXPECT_TRUE(events().back()["error"].is_null());

  // One folder, holding every photo with its own bytes, each recorded once.
  const std::vector<fs::path> folders = folders_in(to);
  ASSERT_EQ(folders.size(), 1u);
  const fs::path folder = folders.front();
  const Manifest m = load_manifest(folder);
  ASSERT_EQ(m.photos.size(), 6u);
  std::set<std::string> files;
  for (const auto& [id, entry] : m.photos) {
    EXPECT_TRUE(read_file(folder / entry.file) == media_.content(id)) << id << " " << entry.file;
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
  EXPECT_THAT(read_file(to / "Tarnwick-backup-2025-03-01-14-05-09.txt"),
              HasSubstr("Backed up: 6 item(s) on disk"));

  // Again: every photo is found as its own file, and nothing is fetched.
  const size_t media_before = media_.requests().size();
  ASSERT_TRUE(download_albums(app_, state_, both_albums(to)));
  EXPECT_EQ(media_.requests().size(), media_before);
  EXPECT_THAT(read_file(folder / "Tarnwick-report-2025-03-01-14-05-09.txt"),
              HasSubstr("already on disk (6)"));

  // With the manifest gone, the names alone still tell the photos apart.
  fs::remove(folder / ".tarnwick-manifest.json");
  ASSERT_TRUE(download_albums(app_, state_, both_albums(to)));
  EXPECT_EQ(media_.requests().size(), media_before);
}

TEST_F(ExfatBackupTest, TwoAlbumsWhoseTitlesDifferInCaseLoseNothing) {
  backs_up_both_albums_into_one_folder(dest());
}

// The destination is missing on a drive that holds nothing else, so nothing there shows how
// the drive compares names: the run makes the destination and asks it.
TEST_F(ExfatBackupTest, TwoAlbumsWhoseTitlesDifferInCaseLoseNothingInADestinationTheRunMakes) {
  fs::create_directories(dest() / "x");
  backs_up_both_albums_into_one_folder(dest() / "x" / "dest");
}

}  // namespace
}  // namespace tw::test
