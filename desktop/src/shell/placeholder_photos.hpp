// The decorative photographs the program carries for the page's sign-in strip and loading
// tiles, and the answers to the page's requests for them: "/seed/{seed}/{width}/{height}" on
// the page's own origin gives one of the photographs, picked by the seed, cropped and scaled to
// exactly that size. The same seed and size always give the same bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/context_data.hpp"

namespace tw {

// The largest width or height a page may ask for: a screen's worth, not a memory hog.
inline constexpr int kMaxPlaceholderSide = 2048;

struct PhotoAnswer {
  // 200; 400 for a size out of range; 404 for no such photo; 500 when it cannot be made
  int status = 0;
  std::string bytes;         // the JPEG, or a one-line reason
  std::string content_type;  // "image/jpeg" or "text/plain; charset=utf-8"
};

// True for the paths the photographs answer: every path under "/seed/".
bool is_placeholder_path(std::string_view path);

// The place, among `count` photographs, that a seed picks: its bytes read as the digits of a
// number in base 257, modulo the count. Fixed by that definition, so a seed picks the same
// photograph in every build and on every machine; and seeds that differ in one byte by less
// than the count pick different ones, so the strip's six seeds, which differ only in their slot
// number, show six different photographs, and so do neighbouring loading tiles. 0 for none.
size_t photo_index(std::string_view seed, size_t count);

class PlaceholderPhotos {
 public:
  PlaceholderPhotos() = default;
  explicit PlaceholderPhotos(std::span<const EmbeddedPhoto> photos) : photos_(photos) {}

  // The photograph a seed picks; none when nothing is carried.
  std::optional<EmbeddedPhoto> pick(std::string_view seed) const;

  // The answer to a request for `path` (a query already removed). A path that is not
  // "/seed/" + seed + "/" + width + "/" + height is not found; a width or height that is not a
  // whole number from 1 to kMaxPlaceholderSide is a bad request.
  PhotoAnswer answer(std::string_view path) const;

  std::span<const EmbeddedPhoto> photos() const { return photos_; }

 private:
  std::span<const EmbeddedPhoto> photos_;
};

// The JPEG of `photo` scaled to cover width x height and cropped to it about its centre; none
// when the photograph does not decode or the JPEG cannot be written.
std::optional<std::string> crop_to_size(std::span<const unsigned char> jpeg, int width, int height);

}  // namespace tw
