/*
 * Tests the Unicode text helpers (trimming white space, lossy UTF-8 repair, cutting on character
 * boundaries) and the os error text format.
 */
#include "platform/text.hpp"

#include <array>

#include <gtest/gtest.h>

#include "platform/os_error.hpp"

namespace tw {
namespace {

// Each case pairs an input with its trimmed form; only characters with the White_Space property
// are removed.
TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  const std::array<std::pair<std::string_view, std::string_view>, 6> cases{{
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a", "a"},
      {"\xe3\x80\x80" "abc" "\xc2\xa0", "abc"},   // ideographic space, no-break space
      {"\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},   // zero-width space is not White_Space
      {"\xc2\x85x\xe2\x80\xa8", "x"},
      {"   ", ""},
  }};
  for (const auto& [in, want] : cases) EXPECT_EQ(trim_white_space(in), want) << in;
}

// A truncated sequence becomes one replacement character, while the three-byte sequence rejected
// at its second byte gives three, one for each byte.
TEST(Utf8Lossy, ReplacesEachMaximalBadSubpart) {
  EXPECT_EQ(utf8_lossy("ok\xc3\xa9"), "ok\xc3\xa9");
  EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

// A byte limit that falls inside a multi-byte character drops that character rather than splitting
// it.
TEST(Utf8Prefix, CutsOnCharacterBoundaries) {
  EXPECT_EQ(utf8_prefix_bytes("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(utf8_prefix_bytes("ab\xc3\xa9", 4), "ab\xc3\xa9");
  EXPECT_EQ(utf8_prefix_chars("\xc3\xa9\xc3\xa9x", 2), "\xc3\xa9\xc3\xa9");
  EXPECT_EQ(utf8_length("\xc3\xa9\xf0\x9f\x98\x80x"), 3u);
}

// The text is the system message followed by "(os error N)", whether the code is given as an int
// or as a std::error_code.
TEST(OsErrorText, MessageThenCode) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
}

}  // namespace
}  // namespace tw
