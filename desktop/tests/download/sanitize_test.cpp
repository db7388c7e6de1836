/*
 * Checks sanitize_name on single names. Windows-forbidden and control characters are dropped,
 * trailing dots and blanks go, and reserved device names become empty with or without an
 * extension. Invalid UTF-8 bytes are replaced, and the result is cut to at most 255 bytes without
 * splitting a character.
 */
#include "download/sanitize.hpp"

#include <array>

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(SanitizeName, WindowsRules) {
  struct Case {
    std::string_view name;
    std::string_view want;
  };
  // "con " survives as "con" while "aux." empties, so the reserved check sees the text before
  // trailing blanks are stripped. DEL, a no-break space and leading blanks stay.
  const std::array cases{
      Case{"Sunset: day 2", "Sunset day 2"},
      Case{"a:b?c", "abc"},
      Case{"a/b\\c<d>e*f|g\"h", "abcdefgh"},
      Case{"tab\there\nnl\x7f", "tabherenl\x7f"},
      Case{"c1\xc2\x80x\xc2\x9fy\xc2\xa0z", "c1xy\xc2\xa0z"},
      Case{"...", ""},
      Case{". .", ""},
      Case{".hidden", ".hidden"},
      Case{"a.b.c", "a.b.c"},
      Case{"   ", ""},
      Case{"  lead", "  lead"},
      Case{"trail. . ", "trail"},
      Case{"con", ""},
      Case{"CON.txt", ""},
      Case{"Lpt9.tar.gz", ""},
      Case{"com0", ""},
      Case{"aux.", ""},
      Case{"con ", "con"},
      Case{"COM1 ", "COM1"},
      Case{"console", "console"},
      Case{"com10", "com10"},
      Case{"nul-x", "nul-x"},
      Case{"?.?", ""},
      Case{"Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"},
      Case{"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const auto& [name, want] : cases)
    EXPECT_EQ(sanitize_name(name), want) << name;
}

TEST(SanitizeName, CutsAt255BytesOnACharacterBoundary) {
  EXPECT_EQ(sanitize_name(std::string(300, 'a')), std::string(255, 'a'));
  // 254 ASCII bytes and a two-byte letter that would straddle byte 255: the letter goes whole.
  EXPECT_EQ(sanitize_name(std::string(254, 'a') + "\xc3\xa9" + "b"), std::string(254, 'a'));
  // The cut comes after the trailing dots and blanks went, so it may leave one at the end.
  EXPECT_EQ(sanitize_name(std::string(254, 'a') + ". b"), std::string(254, 'a') + ".");
  EXPECT_EQ(sanitize_name(std::string(254, 'a') + " b"), std::string(254, 'a') + " ");
  std::string kanji;
  for (int i = 0; i < 100; ++i)
    kanji += "\xe6\x97\xa5";
  EXPECT_EQ(sanitize_name(kanji).size(), 255u);
  // 300 bytes of three-byte letters are cut to 85 whole letters, 255 bytes. One ASCII byte in
  // front leaves room for only 84 letters, so 1 + 252 = 253.
  EXPECT_EQ(sanitize_name("x" + kanji).size(), 253u);
}

}  // namespace
}  // namespace tw
