/*
 * Checks the text of backup reports against golden files and the files write_reports leaves
 * behind. A per-folder report is written into each folder that exists and a run report at the
 * destination root, both named from report_label of the when text. Also covered are the rules of
 * report_when and report_label, the fallback to English, links standing at a report name, and a
 * folder that cannot be written.
 */
#include "download/reports.hpp"

#include <array>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace tw {
namespace {

// Expected texts are read whole from tests/download/golden in the source tree, for exact
// comparison.
std::string golden(std::string_view name) {
  return test::read_file(std::filesystem::path(TW_SOURCE_DIR) / "tests/download/golden" / name);
}

ItemOutcome outcome(std::string folder, std::string title, std::string link, OutcomeStatus s) {
  return {std::move(folder), std::move(title), std::move(link), s};
}

// Two folders of one run, in the order their results came in.
std::vector<ItemOutcome> two_folder_run() {
  using enum OutcomeStatus;
  // jane-Trip gets four items (two downloaded, one failed, one owner_disabled) and jane-Zoo one
  // already_on_disk. Two titles are empty, so the goldens cover untitled items.
  return {
      outcome("jane-Trip", "Beach", "https://p.example/1", downloaded),
      outcome("jane-Zoo", "", "https://p.example/2", already_on_disk),
      outcome("jane-Trip", "Rain", "https://p.example/3", failed),
      outcome("jane-Trip", "Cat", "https://p.example/4", owner_disabled),
      outcome("jane-Trip", "", "https://p.example/5", downloaded),
  };
}

TEST(Reports, GermanFolderAndRunReports) {
  test::TempDir dest;
  // jane-Zoo was never created: none of its items got that far, so it gets no report.
  std::filesystem::create_directory(dest / "jane-Trip");
  const auto outcomes = two_folder_run();
  // The report name ends with report_label of the when text, so "2025-03-01 14:05:09" becomes
  // "2025-03-01-14-05-09".
  write_reports(dest.path().string(), "2025-03-01 14:05:09", "de", outcomes, false);
  EXPECT_EQ(test::read_file(dest / "jane-Trip" / "Tarnwick-report-2025-03-01-14-05-09.txt"),
            golden("report-de-folder.txt"));
  EXPECT_FALSE(std::filesystem::exists(dest / "jane-Zoo"));
  // The run report names the destination as the request gave it.
  const std::string run =
      report_text("de", "2025-03-01 14:05:09", "/home/u/Backup", std::nullopt, outcomes, false);
  EXPECT_EQ(run, golden("report-de-run.txt"));
  EXPECT_TRUE(std::filesystem::exists(dest / "Tarnwick-backup-2025-03-01-14-05-09.txt"));
}

TEST(Reports, JapaneseCancelledRunWithMoreThanFiftyItems) {
  test::TempDir dest;
  const std::string folder = "jane-\xe5\x86\x99\xe7\x9c\x9f";
  std::filesystem::create_directory(dest / folder);
  std::vector<ItemOutcome> outcomes;
  for (int i = 1; i <= 51; ++i) {
    outcomes.push_back(outcome(folder, "p" + std::to_string(i),
                               "https://p.example/" + std::to_string(i),
                               OutcomeStatus::already_on_disk));
  }
  outcomes.push_back(outcome(folder, "", "https://p.example/f", OutcomeStatus::failed));
  // A null when text is shown as "this run", whose label is "latest", hence the file names read
  // below. The run is cancelled.
  write_reports(dest.path().string(), std::nullopt, "ja", outcomes, true);
  const std::string folder_report = test::read_file(dest / folder / "Tarnwick-report-latest.txt");
  EXPECT_EQ(folder_report, golden("report-ja-cancelled.txt"));
  // A single-folder run's report differs from the folder report only in its third line, twice.
  std::string run = test::read_file(dest / "Tarnwick-backup-latest.txt");
  // The run report names the destination in an English line and again in a localized line. Both
  // are turned into their folder forms, and the rest must then match the folder report byte for
  // byte.
  const std::string dest_line = "Destination: " + dest.path().string() + "\n";
  const std::string ja_dest_line = "\xe4\xbf\x9d\xe5\xad\x98\xe5\x85\x88: " + dest.path().string();
  ASSERT_NE(run.find(dest_line), std::string::npos);
  run.replace(run.find(dest_line), dest_line.size(), "Folder: " + folder + "\n");
  ASSERT_NE(run.find(ja_dest_line), std::string::npos);
  run.replace(run.find(ja_dest_line), ja_dest_line.size(),
              "\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80\xe3\x83\xbc: " + folder);
  EXPECT_EQ(run, folder_report);
}

TEST(Reports, OtherLanguagesGiveEnglishAlone) {
  const auto outcomes = two_folder_run();
  // Only exact codes select a translation: "EN", an empty code, "de " with its trailing blank and
  // an unknown code all give English.
  for (std::string_view lang : {"en", "fr", "EN", "", "de "}) {
    EXPECT_EQ(
        report_text(lang, "2025-03-01 14:05:09", "/home/u/Backup", std::nullopt, outcomes, false),
        golden("report-en-run.txt"))
        << lang;
  }
}

TEST(Reports, EmptySectionsAndZeroCounts) {
  const std::array one{outcome("f", "a", "l", OutcomeStatus::downloaded)};
  // With a folder and nothing missed, there is a Folder line, no Not backed up line and only the
  // non-empty section, one line per item of title and link.
  EXPECT_EQ(build_report(kReportTextsEn, "w", "/d", "f", one, false),
            "Tarnwick backup\nWhen: w\nFolder: f\n\nBacked up: 1 item(s) on disk\n"
            "\nBacked up (1):\n  - a \xe2\x80\x94 l\n");
  const std::array only_failed{outcome("f", "a", "l", OutcomeStatus::failed)};
  // Without a folder the third line names the destination. A zero download count is still printed,
  // and the Not backed up line lists both causes, including the zero.
  EXPECT_EQ(build_report(kReportTextsEn, "w", "/d", std::nullopt, only_failed, false),
            "Tarnwick backup\nWhen: w\nDestination: /d\n\nBacked up: 0 item(s) on disk\n"
            "Not backed up: 1 \xe2\x80\x94 failed 1, owner disabled download 0\n"
            "\nNot backed up \xe2\x80\x94 failed (1):\n  - a \xe2\x80\x94 l\n");
}

TEST(Reports, WhenTextAndLabel) {
  EXPECT_EQ(report_when(std::nullopt), "this run");
  EXPECT_EQ(report_when(""), "this run");
  EXPECT_EQ(report_when("2025-03-01 14:05:09"), "2025-03-01 14:05:09");
  struct Case {
    std::string_view when;
    std::string_view label;
  };
  // Spaces, slashes and colons each become a hyphen, while dots, underscores and multi-byte
  // letters stay. Both "this run" and "this-run" map to "latest".
  const std::array cases{
      Case{"2025-03-01 14:05:09", "2025-03-01-14-05-09"},
      Case{"this run", "latest"},
      Case{"this-run", "latest"},
      Case{"1/2:3 4.5_6", "1-2-3-4.5_6"},
      Case{"\xe6\x97\xa5 \xe6\x9c\xac", "\xe6\x97\xa5-\xe6\x9c\xac"},
  };
  for (const auto& [when, label] : cases)
    EXPECT_EQ(report_label(when), label) << when;
}

TEST(Reports, NoOutcomesWriteNothing) {
  test::TempDir dest;
  write_reports(dest.path().string(), std::nullopt, "en", {}, false);
  EXPECT_TRUE(std::filesystem::is_empty(dest.path()));
}

TEST(Reports, AReportNameThatIsALinkIsReplacedNotWrittenThrough) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const fs::path dest = dir / "dest";
  fs::create_directories(dest / "f");
  test::write_file(dir / "own.txt", "the user's own file");
  // One report name is a link to a user's file, the other a dangling link. The target must stay
  // untouched, no file may appear at the dangling target, and both names must end up as regular
  // report files.
  fs::create_symlink(dir / "own.txt", dest / "f" / "Tarnwick-report-t.txt");
  fs::create_symlink(dir / "none.txt", dest / "Tarnwick-backup-t.txt");
  const std::array outcomes{outcome("f", "x", "l", OutcomeStatus::downloaded)};
  write_reports(dest.string(), "t", "en", outcomes, false);
  EXPECT_EQ(test::read_file(dir / "own.txt"), "the user's own file");
  EXPECT_FALSE(fs::exists(dir / "none.txt"));
  for (const fs::path& report :
       {dest / "f" / "Tarnwick-report-t.txt", dest / "Tarnwick-backup-t.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(report))) << report;
    EXPECT_TRUE(test::read_file(report).starts_with("Tarnwick backup\n")) << report;
  }
}

TEST(Reports, AFolderThatCannotBeWrittenDoesNotStopTheOthers) {
  test::TempDir dest;
  std::filesystem::create_directory(dest / "b");
  // A plain file stands where folder a would be, so its report cannot be written, yet b's report
  // and the run report must still appear.
  test::write_file(dest / "a", "a file where the folder would be");
  const std::array outcomes{outcome("a", "x", "l", OutcomeStatus::downloaded),
                            outcome("b", "y", "l", OutcomeStatus::downloaded)};
  write_reports(dest.path().string(), "t", "en", outcomes, false);
  EXPECT_TRUE(std::filesystem::exists(dest / "b" / "Tarnwick-report-t.txt"));
  EXPECT_TRUE(std::filesystem::exists(dest / "Tarnwick-backup-t.txt"));
}

}  // namespace
}  // namespace tw
