/*
 * Checks the builders of item and folder names. A base name is the position, an underscore and a
 * cleaned title, optionally followed by an id and a count; a file name adds the extension, and a
 * part name adds ".part". The tests fix how titles are cleaned and how long titles are cut so
 * every part name stays within 255 bytes and valid UTF-8. They also check that names with a count
 * stay distinct and that the longest names can really be created on disk.
 */
#include "download/naming.hpp"

#include <array>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

TEST(Naming, BaseAndFileNames) {
  struct Case {
    uint64_t position;
    std::string_view title;
    std::string_view base;
  };
  // Whitespace-only and dot-only titles clean down to nothing and leave only the prefix, unlike an
  // empty title, which becomes "Untitled". A title that is a reserved device name with an
  // extension is dropped whole, and the largest uint64_t position is written out in full.
  const std::array cases{
      Case{7, "Sunset: day 2", "7_Sunset day 2"},
      Case{7, "", "7_Untitled"},
      Case{7, "   ", "7_"},
      Case{7, "...", "7_"},
      Case{7, "CON.txt", "7_"},
      Case{12, "a/b", "12_ab"},
      Case{18446744073709551615u, "x", "18446744073709551615_x"},
  };
  for (const auto& [position, title, base] : cases) {
    EXPECT_EQ(item_base_name(position, title), base) << title;
  }
  EXPECT_EQ(item_file_name("7_Sunset day 2", "jpg"), "7_Sunset day 2.jpg");
  EXPECT_EQ(part_file_name("7_Sunset day 2.jpg"), "7_Sunset day 2.jpg.part");
}

TEST(Naming, LongTitlesLeaveRoomForTheExtensionAndPartSuffix) {
  std::string kanji;
  for (int i = 0; i < 120; ++i)
    kanji += "\xe6\x97\xa5";
  for (const std::string& title : {std::string(300, 'a'), kanji, "\xc3\xa9" + kanji}) {
    // Two prefix lengths, "1_" and "123456_", show that the cut depends on the whole name, not on
    // a fixed title length.
    for (uint64_t position : {1u, 123456u}) {
      const std::string base = item_base_name(position, title);
      EXPECT_TRUE(is_valid_utf8(base));
      for (auto ext : kMediaExtensions) {
        EXPECT_LE(part_file_name(item_file_name(base, ext)).size(), 255u);
      }
      // Only as much is cut as the longest name needs.
      EXPECT_GT(part_file_name(item_file_name(base, "jpeg")).size(), 252u);
    }
  }
}

TEST(Naming, NameWithIdStillFits) {
  const std::string name = item_base_name_with_id(12, std::string(300, 'a'), "53100000001");
  // ".jpeg.part" is 10 bytes, so the base name is cut to exactly 245 bytes, with the id kept whole
  // at its end.
  EXPECT_EQ(name.size() + std::string(".jpeg.part").size(), 255u);
  EXPECT_TRUE(name.ends_with("_53100000001"));
  // Slashes are removed from the id, so "a/../b" becomes "a..b" and stays inside the folder.
  EXPECT_EQ(item_base_name_with_id(1, "x", "a/../b"), "1_x_a..b");  // never a path
}

// The names with an id and a count after it, for counts 1 to 40 and a few longer ones: each its
// own name, and each fits (its ".jpeg.part" name too), whatever the id. An id that fits keeps the
// name as it was: the title gives way, the id and the count stay whole.
TEST(Naming, EveryCountAfterTheIdGivesANameOfItsOwnThatFits) {
  std::string kanji_id;
  for (int i = 0; i < 100; ++i)
    kanji_id += "\xe6\x97\xa5";
  // Ids at and beyond the 255-byte limit, a multibyte id, a reserved-looking name and a path-like
  // one force the id itself to be cut or cleaned.
  const std::vector<std::string> ids{"53100000001",
                                     std::string(240, '7'),
                                     std::string(253, '7'),
                                     std::string(254, '7'),
                                     std::string(255, '7'),
                                     std::string(300, '7'),
                                     kanji_id,
                                     "con.x",
                                     "a/../b"};
  std::vector<uint64_t> counts;
  for (uint64_t n = 1; n <= 40; ++n)
    counts.push_back(n);
  counts.insert(counts.end(), {99, 100, 1000, 18446744073709551615u});
  test::TempDir dir;
  for (const std::string& title : {std::string("Beach"), std::string(300, 'a')}) {
    for (const auto& id : ids) {
      SCOPED_TRACE(title.substr(0, 8) + " / " + std::to_string(id.size()) + " bytes of id");
      std::set<std::string> names;
      for (uint64_t n : counts) {
        const std::string name = item_base_name_with_id(12345, title, id, n);
        EXPECT_TRUE(is_valid_utf8(name)) << n;
        EXPECT_LE(part_file_name(item_file_name(name, "jpeg")).size(), 255u) << n;
        // set::insert reports false in .second for a name already seen, which flags two counts
        // that collide.
        EXPECT_TRUE(names.insert(name).second) << "count " << n << " repeats " << name;
      }
      // The longest count's name can be written.
      const std::string part = part_file_name(
          item_file_name(item_base_name_with_id(12345, title, id, counts.back()), "tiff"));
      // Writing the ".tiff.part" file proves the system accepts the name, not only that its length
      // looks right.
      test::write_file(dir / part, "bytes");
      EXPECT_EQ(test::read_file(dir / part), "bytes");
    }
  }
  EXPECT_EQ(item_base_name_with_id(1, "Beach", "52000000002", 3), "1_Beach_52000000002_3");
  // The title is cut from its end: the name keeps "12_aaa" at its start and the whole
  // "_53100000001_2" suffix at its end.
  const std::string cut = item_base_name_with_id(12, std::string(300, 'a'), "53100000001", 2);
  EXPECT_EQ(cut.size() + std::string(".jpeg.part").size(), 255u);
  EXPECT_TRUE(cut.starts_with("12_aaa")) << cut;
  EXPECT_TRUE(cut.ends_with("a_53100000001_2")) << cut;
}

TEST(Naming, LongNamesCanBeWrittenOnDisk) {
  test::TempDir dir;
  // Owner, dash and title make 200 + 1 + 200 = 401 bytes, cut to 255; create_directory throws if
  // the result is still too long.
  const std::string folder = album_folder_name(std::string(200, 'o'), std::string(200, 't'));
  EXPECT_EQ(folder.size(), 255u);
  std::filesystem::create_directory(dir / folder);
  const std::string file = item_file_name(item_base_name(42, std::string(400, 'x')), "webp");
  test::write_file(dir / folder / part_file_name(file), "bytes");
  std::filesystem::rename(dir / folder / part_file_name(file), dir / folder / file);
  EXPECT_EQ(test::read_file(dir / folder / file), "bytes");
}

TEST(Naming, FolderNames) {
  struct Case {
    std::string owner;
    std::string title;
    std::string folder;
  };
  std::string kanji;
  for (int i = 0; i < 90; ++i)
    kanji += "\xe6\x97\xa5";
  const std::array cases{
      Case{"jane", "Trip: 2024", "jane-Trip 2024"},
      Case{"", "Trip", "-Trip"},
      Case{"a.", "con", "a-"},
      Case{"ow", kanji, "ow-" + kanji.substr(0, 252)},
      Case{std::string(260, 'o'), "t", std::string(255, 'o')},
  };
  for (const auto& [owner, title, folder] : cases) {
    EXPECT_EQ(album_folder_name(owner, title), folder) << owner << " " << title;
  }
  EXPECT_EQ(photo_run_folder_name("Jane: D."), "Jane D");
}

}  // namespace
}  // namespace tw
