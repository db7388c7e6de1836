// The decorative photographs: which requests they answer and how, that an answer is exactly the
// asked size, cropped about the middle, the same bytes for the same seed and size, and that the
// build carries exactly the shipped photographs, each with its attribution.
#include "shell/placeholder_photos.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "shell/context_data.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

// TW_SOURCE_DIR comes from the build; the folder holds the shipped .jpg files, ATTRIBUTION.txt and
// the licence texts.
const fs::path kPhotoDir = fs::path(TW_SOURCE_DIR) / "placeholders";

// Deleter for GObject pointers, used for both pixbufs and loaders.
struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// Feeds every byte to a loader and closes it even when the write failed; the pixbuf gets its own
// reference, because the loader that owns it is released on return. Null when either step failed.
Pixbuf decode(const std::string& bytes) {
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* p = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  return Pixbuf(p ? GDK_PIXBUF(g_object_ref(p)) : nullptr);
}

// Reads the red, green and blue bytes at (x, y), using the rowstride for rows and the channel
// count for pixels, so padded rows and images with an alpha channel read correctly; x and y must
// lie inside the image.
std::array<int, 3> pixel(const Pixbuf& p, int x, int y) {
  const guchar* row = gdk_pixbuf_read_pixels(p.get()) + y * gdk_pixbuf_get_rowstride(p.get());
  const guchar* at = row + x * gdk_pixbuf_get_n_channels(p.get());
  return {at[0], at[1], at[2]};
}

// A 300 x 100 picture in three bands, red | green | blue, as PNG bytes.
std::vector<unsigned char> three_bands() {
  // Three 8-bit channels and no alpha, which is why each pixel below is 3 bytes.
  Pixbuf p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 100));
  guchar* pixels = gdk_pixbuf_get_pixels(p.get());
  const int stride = gdk_pixbuf_get_rowstride(p.get());
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 300; ++x) {
      guchar* at = pixels + y * stride + x * 3;
      at[0] = x < 100 ? 255 : 0;
      at[1] = x >= 100 && x < 200 ? 255 : 0;
      at[2] = x >= 200 ? 255 : 0;
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  // A failed save is reported, and the output is then empty.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p.get(), &buffer, &size, "png", nullptr, nullptr));
  std::vector<unsigned char> out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

// The photographs the build embeds, as the shell uses them.
PlaceholderPhotos carried() {
  return PlaceholderPhotos(generated_context_data().placeholder_photos);
}

TEST(PhotoIndex, IsTheSeedInBase257ModuloTheCount) {
  // Fixed values: the pick must not change between builds or machines.
  EXPECT_EQ(photo_index("", 7), 0u);
  EXPECT_EQ(photo_index("a", 7), 97u % 7);
  // "ab" gives 97 * 257 + 98 = 25027, and 25027 % 7 = 2; an empty seed gives 0, and a count of 0
  // gives 0 instead of a division by zero.
  EXPECT_EQ(photo_index("ab", 7), (97u * 257 + 98) % 7);
  EXPECT_EQ(photo_index("tarnwick-login-1-2026-03-07", 1), 0u);
  EXPECT_EQ(photo_index("anything", 0), 0u);
}

TEST(PlaceholderPaths, OnlyPathsUnderSeedAreTheirs) {
  // The prefix is "/seed/" with its slash, so "/seed" and "/seeds/..." are not placeholder paths,
  // and neither is a path without the leading slash.
  EXPECT_TRUE(is_placeholder_path("/seed/a/1/1"));
  EXPECT_TRUE(is_placeholder_path("/seed/"));
  for (const char* other : {"/seed", "/seeds/a/1/1", "/index.html", "/", "", "seed/a/1/1"})
    EXPECT_FALSE(is_placeholder_path(other)) << other;
}

TEST(PlaceholderAnswers, IllFormedRequestsAreRefusedWithTheirStatus) {
  const PlaceholderPhotos photos = carried();
  ASSERT_FALSE(photos.photos().empty());
  struct Case {
    const char* path;
    int status;
  };
  // 200 needs seed, width and height as three non-empty segments, with each number a plain decimal
  // from 1 to 2048; a sign, a fraction, trailing letters or an overflowing number gives 400; a
  // missing, empty or extra segment, or a path that isn't a placeholder path, gives 404.
  const Case cases[] = {
      {"/seed/tarnwick-login-1-2026-03-07/420/300", 200},
      {"/seed/a/1/1", 200},
      {"/seed/a/2048/1", 200},
      {"/seed/a/0300/20", 200},  // leading zeros still name a number
      {"/seed/a/0/200", 400},
      {"/seed/a/200/0", 400},
      {"/seed/a/2049/10", 400},
      {"/seed/a/10/2049", 400},
      {"/seed/a/-3/10", 400},
      {"/seed/a/+3/10", 400},
      {"/seed/a/3x/10", 400},
      {"/seed/a/3.5/10", 400},
      {"/seed/a/99999999999999999999/1", 400},
      {"/seed/a/300", 404},
      {"/seed/a", 404},
      {"/seed/", 404},
      {"/seed//300/200", 404},
      {"/seed/a//200", 404},
      {"/seed/a/300/", 404},
      {"/seed/a/300/200/", 404},
      {"/seed/a/b/300/200", 404},
      {"/index.html", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PhotoAnswer a = photos.answer(c.path);
    EXPECT_EQ(a.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(a.content_type, "image/jpeg");
      // FF D8 FF is how every JPEG file starts.
      EXPECT_TRUE(a.bytes.starts_with("\xFF\xD8\xFF"));
    } else {
      EXPECT_EQ(a.content_type, "text/plain; charset=utf-8");
      // Refusals carry a text body explaining themselves.
      EXPECT_FALSE(a.bytes.empty());
    }
  }
}

TEST(PlaceholderAnswers, AreExactlyTheAskedSize) {
  const PlaceholderPhotos photos = carried();
  // The sizes include both 2048 limits and extreme proportions such as 2048 x 1; putting the width
  // into the seed spreads the sizes over different photographs.
  const std::pair<int, int> sizes[] = {{420, 300}, {300, 320}, {440, 300}, {387, 258},
                                       {1, 1},     {2048, 1},  {1, 2048},  {1200, 900}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const PhotoAnswer a = photos.answer("/seed/tarnwick-ph-42-" + std::to_string(w) + "/" +
                                        std::to_string(w) + "/" + std::to_string(h));
    // On failure the body holds the refusal's text, which is printed.
    ASSERT_EQ(a.status, 200) << a.bytes;
    const Pixbuf p = decode(a.bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(gdk_pixbuf_get_width(p.get()), w);
    EXPECT_EQ(gdk_pixbuf_get_height(p.get()), h);
  }
}

TEST(PlaceholderAnswers, TheSameSeedAndSizeGiveTheSameBytes) {
  const std::string path = "/seed/tarnwick-login-3-2026-03-07/440/300";
  const PhotoAnswer first = carried().answer(path);
  const PhotoAnswer again = carried().answer(path);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.bytes, again.bytes);
  // Another size of the same seed is the same photograph, so other bytes from the same source.
  const PhotoAnswer smaller = carried().answer("/seed/tarnwick-login-3-2026-03-07/220/150");
  ASSERT_EQ(smaller.status, 200);
  // The bytes differ by size, even though both sizes come from the same photograph.
  EXPECT_NE(smaller.bytes, first.bytes);
}

TEST(PlaceholderAnswers, TheStripAndNeighbouringTilesShowDifferentPhotographs) {
  const PlaceholderPhotos photos = carried();
  // Six distinct photographs for the strip need at least six; the assertion asks for seven.
  ASSERT_GE(photos.photos().size(), 7u);
  for (const char* day : {"2026-03-07", "2026-03-08", "2026-12-31", "2027-01-01", "0999-01-01"}) {
    SCOPED_TRACE(day);
    std::set<std::string_view> strip;
    for (int n = 1; n <= 6; ++n)
      strip.insert(photos.pick("tarnwick-login-" + std::to_string(n) + "-" + day)->name);
    // All six strip seeds of a day pick different photographs, even for unusual days.
    EXPECT_EQ(strip.size(), 6u);
  }
  for (const char* run : {"0", "523953024", "999999999"}) {
    SCOPED_TRACE(run);
    std::set<std::string_view> tiles;
    for (size_t i = 0; i < photos.photos().size(); ++i)
      tiles.insert(photos.pick("tarnwick-ph-" + std::string(run) + "-" + std::to_string(i))->name);
    // For one run, the indices 0 to count - 1 pick every photograph exactly once.
    EXPECT_EQ(tiles.size(), photos.photos().size());
  }
  // Every photograph is some seed's.
  std::set<std::string_view> picked;
  // Fifty runs at index 0 must between them reach every photograph.
  for (int run = 0; run < 50; ++run)
    picked.insert(photos.pick("tarnwick-ph-" + std::to_string(run) + "-0")->name);
  EXPECT_EQ(picked.size(), photos.photos().size());
}

TEST(CropToSize, CoversTheBoxAndKeepsTheMiddle) {
  const std::vector<unsigned char> bands = three_bands();
  struct Case {
    int width, height;
    std::array<int, 3> centre, left_edge, right_edge;
  };
  // The source is 300 x 100. For 50 x 50, scaling the height to 50 makes it 150 wide, and the
  // middle 50 columns are source columns 100 to 200, all green. For 150 x 50, the scale is exactly
  // 0.5 and nothing is cut. For 600 x 100, scaling the width gives 600 x 200, and the middle 100
  // rows keep all three bands.
  const Case cases[] = {
      // A square keeps the green middle band only, from edge to edge.
      {50, 50, {0, 255, 0}, {0, 255, 0}, {0, 255, 0}},
      // The picture's own proportions keep all three bands, scaled.
      {150, 50, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}},
      // Wider than the picture: scaled up to the width, the middle rows kept.
      {600, 100, {0, 255, 0}, {255, 0, 0}, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto jpeg = crop_to_size(bands, c.width, c.height);
    ASSERT_TRUE(jpeg.has_value());
    const Pixbuf p = decode(*jpeg);
    ASSERT_TRUE(p);
    ASSERT_EQ(gdk_pixbuf_get_width(p.get()), c.width);
    ASSERT_EQ(gdk_pixbuf_get_height(p.get()), c.height);
    // Samples the middle row at the centre and 2 px in from each edge; the tolerance of 40 allows
    // for JPEG blur at the band borders.
    const int y = c.height / 2;
    for (const auto& [x, want] : {std::pair{c.width / 2, c.centre}, std::pair{2, c.left_edge},
                                  std::pair{c.width - 3, c.right_edge}}) {
      const auto got = pixel(p, x, y);
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(got[ch], want[ch], 40) << "x " << x << " channel " << ch;
    }
  }
}

TEST(PlaceholderAnswers, APhotographThatDoesNotDecodeIsAServerFault) {
  static const unsigned char kNotAPicture[] = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
  const EmbeddedPhoto broken[] = {{"broken.jpg", kNotAPicture}};
  // A photograph that won't decode makes the request a 500, while a set with no photographs
  // answers 404.
  EXPECT_EQ(PlaceholderPhotos(broken).answer("/seed/a/10/10").status, 500);
  EXPECT_EQ(PlaceholderPhotos().answer("/seed/a/10/10").status, 404);
}

// What the build carries is exactly the shipped folder, small, and each photograph is in the
// attribution record the install puts beside the licences.
TEST(CarriedPhotos, AreTheShippedPhotographsEachAttributed) {
  std::vector<std::string> on_disk;
  for (const auto& entry : fs::directory_iterator(kPhotoDir)) {
    if (entry.path().extension() == ".jpg") on_disk.push_back(entry.path().filename().string());
  }
  // Sorted by file name and compared index by index, so the embedded photographs must also be in
  // file-name order.
  std::sort(on_disk.begin(), on_disk.end());
  const auto photos = generated_context_data().placeholder_photos;
  ASSERT_EQ(photos.size(), on_disk.size());
  ASSERT_GE(photos.size(), 4u);
  const std::string record = test::read_file(kPhotoDir / "ATTRIBUTION.txt");
  size_t total = 0;
  for (size_t i = 0; i < photos.size(); ++i) {
    SCOPED_TRACE(on_disk[i]);
    EXPECT_EQ(photos[i].name, on_disk[i]);
    const std::string bytes(photos[i].jpeg.begin(), photos[i].jpeg.end());
    EXPECT_EQ(bytes, test::read_file(kPhotoDir / on_disk[i]));
    // The file name only has to appear somewhere in the attribution record.
    EXPECT_NE(record.find(on_disk[i]), std::string::npos) << "not in ATTRIBUTION.txt";
    total += bytes.size();
  }
  // The program grows by a few hundred KiB for them, not by megabytes.
  EXPECT_LT(total, 512u * 1024) << total;
  for (const char* licence : {"CC-BY-4.0.txt", "CC0-1.0.txt"}) {
    EXPECT_TRUE(fs::exists(kPhotoDir / licence)) << licence;
    // Each licence text is shipped beside the photographs and named in the record.
    EXPECT_NE(record.find(licence), std::string::npos) << licence;
  }
}

}  // namespace
}  // namespace tw
