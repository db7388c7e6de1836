#include "shell/placeholder_photos.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>

namespace tw {

namespace {

constexpr std::string_view kPrefix = "/seed/";

struct SeedRequest {
  std::string_view seed;
  std::string_view width;
  std::string_view height;
};

// "seed/width/height" split into its three segments; none unless there are exactly three and
// none is empty.
std::optional<SeedRequest> split_request(std::string_view rest) {
  const size_t first = rest.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t second = rest.find('/', first + 1);
  if (second == std::string_view::npos || rest.find('/', second + 1) != std::string_view::npos)
    return std::nullopt;
  SeedRequest r{rest.substr(0, first), rest.substr(first + 1, second - first - 1),
                rest.substr(second + 1)};
  if (r.seed.empty() || r.width.empty() || r.height.empty()) return std::nullopt;
  return r;
}

// A side of 1 to kMaxPlaceholderSide written in decimal digits only.
std::optional<int> side(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kMaxPlaceholderSide) return std::nullopt;
  return value;
}

PhotoAnswer refusal(int status, std::string reason) {
  return PhotoAnswer{status, std::move(reason), "text/plain; charset=utf-8"};
}

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

Pixbuf decode(std::span<const unsigned char> jpeg) {
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
  const bool written = gdk_pixbuf_loader_write(loader.get(), jpeg.data(), jpeg.size(), nullptr);
  // Closing is owed even after a failed write.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return Pixbuf(pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

}  // namespace

bool is_placeholder_path(std::string_view path) {
  return path.starts_with(kPrefix);
}

size_t photo_index(std::string_view seed, size_t count) {
  if (count == 0) return 0;
  // 257 is prime and above every byte, so no power of it is a multiple of a smaller count: a
  // change of one byte by d moves the result by d times a unit, which is 0 only for d = 0.
  uint64_t index = 0;
  for (unsigned char c : seed)
    index = (index * 257 + c) % count;
  return static_cast<size_t>(index);
}

std::optional<EmbeddedPhoto> PlaceholderPhotos::pick(std::string_view seed) const {
  if (photos_.empty()) return std::nullopt;
  return photos_[photo_index(seed, photos_.size())];
}

std::optional<std::string> crop_to_size(std::span<const unsigned char> jpeg, int width,
                                        int height) {
  Pixbuf source = decode(jpeg);
  if (!source) return std::nullopt;
  const int source_width = gdk_pixbuf_get_width(source.get());
  const int source_height = gdk_pixbuf_get_height(source.get());
  if (source_width <= 0 || source_height <= 0) return std::nullopt;
  // Cover the asked box, then keep its middle: nothing is stretched and no edge is left bare.
  const double scale = std::max(static_cast<double>(width) / source_width,
                                static_cast<double>(height) / source_height);
  const double offset_x = (width - source_width * scale) / 2;
  const double offset_y = (height - source_height * scale) / 2;
  Pixbuf out(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  if (!out) return std::nullopt;
  gdk_pixbuf_scale(source.get(), out.get(), 0, 0, width, height, offset_x, offset_y, scale, scale,
                   GDK_INTERP_BILINEAR);
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(out.get(), &buffer, &size, "jpeg", nullptr, "quality", "85",
                                 nullptr)) {
    return std::nullopt;
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

PhotoAnswer PlaceholderPhotos::answer(std::string_view path) const {
  if (!is_placeholder_path(path)) return refusal(404, "no such photo");
  const auto request = split_request(path.substr(kPrefix.size()));
  if (!request) return refusal(404, "no such photo");
  const auto width = side(request->width);
  const auto height = side(request->height);
  if (!width || !height) {
    return refusal(400, "the width and height must be whole numbers from 1 to " +
                            std::to_string(kMaxPlaceholderSide));
  }
  const auto photo = pick(request->seed);
  if (!photo) return refusal(404, "no photos are carried in this build");
  auto bytes = crop_to_size(photo->jpeg, *width, *height);
  if (!bytes) return refusal(500, "the photo could not be made");
  return PhotoAnswer{200, std::move(*bytes), "image/jpeg"};
}

}  // namespace tw
