#include "platform/file_io.hpp"

#include <array>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace tw {
namespace {

TEST(FileIo, WritesWholeAppendsAndReadsBack) {
  test::TempDir dir;
  const auto p = dir / "f.txt";
  ASSERT_TRUE(write_whole_file(p, "first longer text"));
  ASSERT_TRUE(write_whole_file(p, "ab"));
  ASSERT_TRUE(append_to_file(p, std::string("c\0d", 3)));
  auto r = read_whole_file(p);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, std::string("abc\0d", 5));
  ASSERT_TRUE(append_to_file(dir / "new.txt", "x"));
  EXPECT_EQ(test::read_file(dir / "new.txt"), "x");
}

TEST(FileIo, ReplacingKeepsThePermissionsAndLeavesNothingBeside) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  const auto p = dir / "photo.part";
  ASSERT_TRUE(write_whole_file(p, "old"));
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::others_read);
  const auto before = fs::status(p).permissions();
  ASSERT_TRUE(replace_whole_file(p, "new content"));
  EXPECT_EQ(test::read_file(p), "new content");
  EXPECT_EQ(fs::status(p).permissions(), before);
  // A missing file is simply written; a folder that isn't there fails with the system's text.
  ASSERT_TRUE(replace_whole_file(dir / "fresh", "x"));
  EXPECT_EQ(test::read_file(dir / "fresh"), "x");
  EXPECT_EQ(replace_whole_file(dir / "no" / "f", "x").error(),
            "No such file or directory (os error 2)");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(FileIo, FailuresCarryTheOsErrorText) {
  test::TempDir dir;
  EXPECT_EQ(read_whole_file(dir / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(write_whole_file(dir / "no" / "f", "x").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_whole_file(dir.path()).error(), "Is a directory (os error 21)");
}

TEST(FileIo, ReadsAJsonFileStrictly) {
  test::TempDir dir;
  struct Case {
    std::string bytes;
    Result<Json> expected;
  };
  const std::array cases{
      Case{R"({"a": [1, "x"]})", Json::parse(R"({"a": [1, "x"]})")},
      Case{R"({"a": 1, "a": 2})", fail("duplicate field `a`")},
      Case{"{\"a\": \"\xff\"}", fail("stream did not contain valid UTF-8")},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(bytes);
    test::write_file(dir / "f.json", bytes);
    const auto got = read_json_file(dir / "f.json");
    ASSERT_EQ(got.has_value(), expected.has_value()) << (got ? dump_compact(*got) : got.error());
    if (got) {
      EXPECT_EQ(*got, *expected);
    } else {
      EXPECT_TRUE(got.error().starts_with(expected.error())) << got.error();
    }
  }
  EXPECT_EQ(read_json_file(dir / "missing").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tw
