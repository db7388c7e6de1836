/*
 * Tests csv_escape and append_credits_csv. Escaping quotes a field only when it holds a comma, a
 * double quote, a line feed or a carriage return, and doubles any quote inside it. Appending
 * writes the byte-order mark and header only into a file it creates, then adds rows after whatever
 * is already there. When credits.csv is a planted entry or a folder, the rows are refused with one
 * line on standard error; no rows, or a folder that is missing, writes nothing.
 */
#include "download/credits_csv.hpp"

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

#include "support/planted_entries.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

// A tab and a lone carriage return are treated differently: only the return forces quotes.
// Multibyte UTF-8 text passes through byte for byte.
TEST(CsvEscape, QuotesOnlyWhatWouldSplitAField) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const std::array cases{
      Case{"", ""},
      Case{"plain text", "plain text"},
      Case{"Doe, Jane", "\"Doe, Jane\""},
      Case{"say \"hi\"", "\"say \"\"hi\"\"\""},
      Case{"two\nlines", "\"two\nlines\""},
      Case{"lone\rreturn", "\"lone\rreturn\""},
      Case{"\xe5\x86\x99\xe7\x9c\x9f", "\xe5\x86\x99\xe7\x9c\x9f"},
      Case{"tab\there", "tab\there"},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(csv_escape(text), want) << text;
}

// The first field of AttributionRow ("f") never reaches the file; only the file, author, license
// and source columns are written. Empty author and source become empty fields, as in
// "2_b.png,,license 12,".
TEST(CreditsCsv, NewFileThenSecondRunAppends) {
  test::TempDir dir;
  const std::array first{
      AttributionRow{"f", "1_a.jpg", "Doe, Jane", "CC BY 2.0", "https://x/p/1"},
      AttributionRow{"f", "2_b.png", "", "license 12", ""},
  };
  append_credits_csv(dir.path(), first);
  const std::array second{AttributionRow{"f", "3_c.mp4", "A", "say \"x\"", "s"}};
  append_credits_csv(dir.path(), second);
  // The mark and header appear once, from the call that created the file; the second call adds
  // only its own row.
  EXPECT_EQ(test::read_file(dir / "credits.csv"),
            "\xEF\xBB\xBF"
            "file,author,license,source\n"
            "1_a.jpg,\"Doe, Jane\",CC BY 2.0,https://x/p/1\n"
            "2_b.png,,license 12,\n"
            "3_c.mp4,A,\"say \"\"x\"\"\",s\n");
}

// Whether the header is written depends on the file already existing, not on its size: an existing
// empty file gets bare rows, with no mark or header.
TEST(CreditsCsv, ExistingEmptyFileGetsNoHeader) {
  test::TempDir dir;
  test::write_file(dir / "credits.csv", "");
  const std::array rows{AttributionRow{"f", "1.jpg", "a\nb", "l", "s"}};
  append_credits_csv(dir.path(), rows);
  EXPECT_EQ(test::read_file(dir / "credits.csv"), "1.jpg,\"a\nb\",l,s\n");
}

TEST(CreditsCsv, RowsGoOnlyIntoARegularFile) {
  namespace fs = std::filesystem;
  const std::array rows{AttributionRow{"f", "1.jpg", "a", "l", "s"}};
  auto cases = test::planted_entries();
  cases.push_back(
      {"a folder", [](const fs::path& csv, const fs::path&) { fs::create_directory(csv); }});
  // Each case plants its entry at album/credits.csv and points it at the user's own file where it
  // can. After the append, that file is unchanged, nothing new exists outside, and the entry is
  // still not a regular file.
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    fs::create_directories(dir / "album");
    fs::create_directories(dir / "outside");
    test::write_file(dir / "outside/own.csv", "the user's own table\n");
    const fs::path csv = dir / "album/credits.csv";
    plant(csv, dir / "outside/own.csv");
    ::testing::internal::CaptureStderr();
    test::without_waiting_on(csv, [&] { append_credits_csv(dir / "album", rows); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::read_file(dir / "outside/own.csv"), "the user's own table\n");
    EXPECT_FALSE(fs::exists(dir / "outside/nothing-here"));
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(csv)));
    // One line says which rows were lost and why.
    EXPECT_TRUE(said.starts_with("[credits] 1 row(s) not written to " + csv.string() + ": "))
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }

  // An album folder that is a link to another disk takes its rows as any folder does.
  test::TempDir dir;
  fs::create_directories(dir / "other-disk");
  fs::create_symlink(dir / "other-disk", dir / "album");
  append_credits_csv(dir / "album", rows);
  EXPECT_EQ(test::read_file(dir / "other-disk/credits.csv"),
            std::string(kCreditsHeader) + "1.jpg,a,l,s\n");
}

// An empty row list creates no file at all. A missing folder is neither created nor reported, so
// standard error stays empty.
TEST(CreditsCsv, NothingToWriteOrNowhereToWrite) {
  test::TempDir dir;
  append_credits_csv(dir.path(), {});
  EXPECT_FALSE(std::filesystem::exists(dir / "credits.csv"));
  // A folder that is gone ends the work silently: only an entry that is no file is said.
  const std::array rows{AttributionRow{"f", "1.jpg", "a", "l", "s"}};
  ::testing::internal::CaptureStderr();
  append_credits_csv(dir / "missing", rows);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace tw
