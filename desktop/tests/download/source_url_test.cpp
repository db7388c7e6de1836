/*
 * Checks how the file extension and the version are read from a photo's source URL.
 */
#include "download/source_url.hpp"

#include <array>

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(PhotoExtension, TakesShortPlainExtensionsElseJpg) {
  struct Case {
    std::string_view url;
    std::string_view ext;
  };
  // The text after the last dot is kept only when it is ASCII letters or digits, at most four of
  // them, so "tiff?x=1", "p/g", "a b" and "noext" give jpg. An empty tail stays empty, and a
  // string with no dot counts whole.
  const std::array cases{
      Case{"https://live.example/1/2_ab_o.jpg", "jpg"},
      Case{"https://live.example/1/2_ab_o.jpeg", "jpeg"},
      Case{"https://live.example/1/2_ab_o.PNG", "PNG"},
      Case{"https://live.example/1/2_ab_o.webp", "webp"},
      Case{"https://live.example/1/2_ab_o.tiff?x=1", "jpg"},
      Case{"https://live.example/1/2_ab_o.", ""},
      Case{"https://live.example/v1.2/photo", "jpg"},
      Case{"https://live.example/1/2_ab_o.p/g", "jpg"},
      Case{"https://live.example/1/2_ab_o.j?g", "jpg"},
      Case{"https://live.example/1/2_ab_o.a b", "jpg"},
      Case{"https://live.example/1/2_ab_o.\xc3\xa9", "jpg"},
      Case{"https://live.example/1/2_ab_o.mp4", "mp4"},
      Case{"noext", "jpg"},
      Case{"gif", "gif"},
  };
  for (const auto& [url, ext] : cases)
    EXPECT_EQ(photo_extension(url), ext) << url;
}

TEST(PhotoVersion, SecondFieldOfTheLastSegment) {
  struct Case {
    std::string_view url;
    std::optional<std::string> version;
  };
  // The last path segment is split at underscores and the second field is cut at its first dot, so
  // "1_two.mp4?s=a_b" gives "two". An empty or absent second field gives nothing.
  const std::array cases{
      Case{"https://live.example/65535/12345_abc_o.jpg", "abc"},
      Case{"https://live.example/65535/12345_abc.jpg", "abc"},
      Case{"https://live.example/65535/12345.jpg", std::nullopt},
      Case{"https://live.example/65535/12345_.jpg", std::nullopt},
      Case{"https://live.example/65535/", std::nullopt},
      Case{"https://live.example/a_b/12345", std::nullopt},
      Case{"12345_v1_x_y.tar.gz", "v1"},
      Case{"https://live.example/x/1_two.mp4?s=a_b", "two"},
  };
  for (const auto& [url, version] : cases)
    EXPECT_EQ(photo_version(url), version) << url;
}

}  // namespace
}  // namespace tw
