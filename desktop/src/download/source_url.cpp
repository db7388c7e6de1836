/*
 * Reads the extension and the version of a media file out of its source address by plain string
 * slicing.
 */
#include "download/source_url.hpp"

#include <algorithm>

#include "download/naming.hpp"

namespace tw {

std::string photo_extension(std::string_view url) {
  const size_t dot = url.rfind('.');
  const std::string_view tail = dot == std::string_view::npos ? url : url.substr(dot + 1);
  // Anything else would put a query, a path or a stray character into the file name.
  const bool plain = std::all_of(tail.begin(), tail.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  // An address without a dot tests the whole address; "x.jpeg?s=1" fails the character test and
  // gives "jpg".
  if (tail.size() <= kMaxExtensionBytes && plain) return std::string(tail);
  return "jpg";
}

std::optional<std::string> photo_version(std::string_view url) {
  const size_t slash = url.rfind('/');
  std::string_view s = slash == std::string_view::npos ? url : url.substr(slash + 1);
  // Cutting at the first dot drops the extension, so "123_ab9_b.jpg" gives "123_ab9_b" and then
  // "ab9".
  s = s.substr(0, s.find('.'));
  const size_t first = s.find('_');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = s.substr(first + 1);
  rest = rest.substr(0, rest.find('_'));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace tw
