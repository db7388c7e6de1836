/*
 * Checks pick_size, which takes the array at /sizes/size of a parsed reply and a requested label.
 * It gives the chosen entry's source and whether it is a video, or nothing.
 */
#include "download/size_pick.hpp"

#include <array>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Builds one entry whose source is "src:" followed by its label, so each expectation shows which
// entry won.
std::string size_entry(std::string_view label, std::string_view media = "photo") {
  return R"({"label":")" + std::string(label) + R"(","source":"src:)" + std::string(label) +
         R"(","media":")" + std::string(media) + R"("})";
}

TEST(PickSize, ChoosesByLabelAndMedia) {
  struct Case {
    std::string sizes;  // the array at /sizes/size
    std::string_view requested;
    std::optional<PickedSize> want;
  };
  // An exact label wins, even an unknown one, and labels are case-sensitive. When the requested
  // label is missing, these cases get the largest known label listed. Video entries other than
  // Video Player come before photos, with HD MP4 over Site MP4, and Video Player alone gives
  // nothing. Of duplicate labels the last wins. Entries with a non-string label or source are
  // skipped, while a non-string media counts as a photo.
  const std::array cases{
      Case{"[" + size_entry("Original") + "," + size_entry("Large") + "]", "Large",
           PickedSize{"src:Large", false}},
      Case{"[" + size_entry("Medium") + "," + size_entry("Large 1600") + "," + size_entry("Small") +
               "]",
           "Large 2048", PickedSize{"src:Large 1600", false}},
      Case{"[" + size_entry("Square") + "," + size_entry("Thumbnail") + "]", "Original",
           PickedSize{"src:Thumbnail", false}},
      Case{"[" + size_entry("Odd label") + "," + size_entry("Original") + "]", "Odd label",
           PickedSize{"src:Odd label", false}},
      Case{"[" + size_entry("original") + "]", "Original", std::nullopt},
      Case{"[" + size_entry("Original") + "," + size_entry("Site MP4", "video") + "," +
               size_entry("HD MP4", "video") + "," + size_entry("Video Player", "video") + "]",
           "Original", PickedSize{"src:HD MP4", true}},
      Case{"[" + size_entry("Video Player", "video") + "," + size_entry("700p", "video") + "]",
           "Original", PickedSize{"src:700p", true}},
      Case{"[" + size_entry("Video Player", "video") + "," + size_entry("Medium 640") + "]",
           "Original", PickedSize{"src:Medium 640", false}},
      Case{"[" + size_entry("Video Player", "video") + "]", "Original", std::nullopt},
      Case{R"([{"label":"Large","source":"a"},{"label":"Large","source":"b"}])", "Large",
           PickedSize{"b", false}},
      Case{R"([{"label":"Original","source":"o","media":5},{"label":"Large","source":7},)"
           R"({"label":3,"source":"x"},"junk"])",
           "Large", PickedSize{"o", false}},
      Case{"[]", "Original", std::nullopt},
      Case{R"({"size":[]})", "Original", std::nullopt},
  };
  for (const auto& [sizes, requested, want] : cases) {
    auto reply = parse_strict(R"({"sizes":{"size":)" + sizes + "}}");
    ASSERT_TRUE(reply) << sizes;
    EXPECT_EQ(pick_size(*reply, requested), want) << sizes;
  }
  // A reply with no sizes object also gives nothing.
  EXPECT_EQ(pick_size(Json::object(), "Original"), std::nullopt);
}

}  // namespace
}  // namespace tw
