#include "download/sanitize.hpp"

#include <array>

#include "platform/text.hpp"

namespace tw {
namespace {

bool is_reserved_char(unsigned char c) {
  switch (c) {
    case '/':
    case '?':
    case '<':
    case '>':
    case '\\':
    case ':':
    case '*':
    case '|':
    case '"':
      return true;
    default:
      return false;
  }
}

// The bytes of the control character at `i` of `text`: 1 for U+0000..U+001F, 2 for
// U+0080..U+009F (C2 80..C2 9F in UTF-8), else 0.
size_t control_at(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20) return 1;
  if (c == 0xC2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

// Removes the reserved characters, U+0000..U+001F and U+0080..U+009F.
std::string strip_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_reserved_char(c)) continue;
    if (const size_t control = control_at(text, i); control > 0) {
      i += control - 1;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

bool is_device_name(std::string_view text) {
  const std::string stem = ascii_lower(text.substr(0, text.find('.')));
  static constexpr std::array<std::string_view, 4> kDevices{"con", "prn", "aux", "nul"};
  for (auto d : kDevices) {
    if (stem == d) return true;
  }
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

std::string sanitize_name(std::string_view name) {
  std::string text = strip_characters(is_valid_utf8(name) ? std::string(name) : utf8_lossy(name));
  if (!text.empty() && text.find_first_not_of('.') == std::string::npos) text.clear();
  if (is_device_name(text)) text.clear();
  // Trailing dots and blanks go after the device test, so "con " is kept, as "con".
  const size_t keep = text.find_last_not_of(". ");
  text.erase(keep == std::string::npos ? 0 : keep + 1);
  return std::string(utf8_prefix_bytes(text, kMaxNameBytes));
}

bool holds_control_character(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (control_at(name, i) > 0) return true;
  }
  return false;
}

}  // namespace tw
