/*
 * Checks the count of media files an existing album folder already holds: which names count as
 * media, how folders on disk map to albums with each count capped by the album's own count, and
 * how album arguments and results convert to and from JSON.
 */
#include "download/estimate.hpp"

#include <array>

#include <gtest/gtest.h>

#include "download/naming.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

TEST(Estimate, MediaExtensions) {
  struct Case {
    std::string_view name;
    bool counts;
  };
  // Extensions compare without regard to case. A name that is only a dot and an extension does not
  // count, while "..jpg" does. A ".part" ending, no dot, an empty extension and a non-ASCII byte
  // in the extension all fail.
  const std::array cases{
      Case{"1_a.jpg", true},
      Case{"1_a.JPG", true},
      Case{"x.MoV", true},
      Case{"x.Tiff", true},
      Case{"x.webp", true},
      Case{"x.jpeg", true},
      Case{"..jpg", true},
      Case{".jpg", false},
      Case{"jpg", false},
      Case{"1_a.jpg.part", false},
      Case{"notes.txt", false},
      Case{"credits.csv", false},
      Case{".tarnwick-manifest.json", false},
      Case{"x.", false},
      Case{"Tarnwick-report-latest.txt", false},
      Case{"x.jp\xff", false},
  };
  for (const auto& [name, counts] : cases)
    EXPECT_EQ(has_media_extension(name), counts) << name;
}

TEST(Estimate, CountsRealFoldersCappedByTheAlbumCount) {
  test::TempDir dest;
  const auto trip = dest / "jane-Trip 2024";
  // Per the expected 13, a sub-folder named like a picture counts as one entry, and the picture
  // nested inside it does not.
  std::filesystem::create_directories(trip / "sub.jpg" / "deeper");
  for (int i = 1; i <= 11; ++i)
    test::write_file(trip / (std::to_string(i) + "_p.jpg"), "x");
  for (auto name :
       {"9_v.MOV", "a.jpg.part", ".jpg", "credits.csv", "notes.txt", ".tarnwick-manifest.json"}) {
    test::write_file(trip / name, "x");
  }
  test::write_file(trip / "sub.jpg" / "deeper" / "inner.jpg", "x");
  test::write_file(dest / "jane-Loose", "a file, not a folder");
  const std::string long_title(400, 't');
  std::filesystem::create_directories(dest / album_folder_name("jane", long_title));
  test::write_file(dest / album_folder_name("jane", long_title) / "1_t.png", "x");

  // Albums a and b share a title, so they share one folder: a gets its 13, and b is capped at its
  // own 10. A plain file under d's name and a missing folder both give 0, and the long title is
  // found through album_folder_name.
  const std::array albums{
      EstimateAlbum{"a", "Trip: 2024", 100}, EstimateAlbum{"b", "Trip: 2024", 10},
      EstimateAlbum{"c", "Missing", 5},      EstimateAlbum{"d", "Loose", 5},
      EstimateAlbum{"e", long_title, 5},
  };
  // 11 pictures, the video and the sub-folder named like a picture: 13.
  EXPECT_EQ(estimate_albums(dest.path().string(), "jane", albums),
            (std::vector<EstimateResult>{{"a", 13}, {"b", 10}, {"c", 0}, {"d", 0}, {"e", 1}}));
  EXPECT_TRUE(estimate_albums(dest.path().string(), "jane", {}).empty());
}

TEST(Estimate, ArgumentAndResultJson) {
  auto a = deserialize_estimate_album(*parse_strict(R"({"count":3,"title":"T","id":"1","x":0})"));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, (EstimateAlbum{"1", "T", 3}));
  EXPECT_EQ(*deserialize_estimate_album(*parse_strict(R"(["1","T",3])")), *a);
  EXPECT_EQ(deserialize_estimate_album(*parse_strict(R"({"id":"1","title":"T"})")).error(),
            "missing field `count`");
  EXPECT_EQ(deserialize_estimate_album(*parse_strict(R"(["1","T"])")).error(),
            "invalid length 2, expected struct EstimateAlbum with 3 elements");
  EXPECT_EQ(deserialize_estimate_album(*parse_strict("7")).error(),
            "invalid type: integer `7`, expected struct EstimateAlbum");
  const std::array results{EstimateResult{"1", 2}, EstimateResult{"x", 0}};
  EXPECT_EQ(dump_compact(estimate_results_to_json(results)),
            R"([{"id":"1","alreadySaved":2},{"id":"x","alreadySaved":0}])");
}

}  // namespace
}  // namespace tw
