// Text helpers shared by every unit.
#pragma once

#include <string>
#include <string_view>

namespace tw {

// Removes the characters with the Unicode White_Space property from both ends of UTF-8 text.
std::string trim_white_space(std::string_view text);

// True when `c` (a code point) has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing every ill-formed sequence with U+FFFD (the WHATWG / Rust
// "lossy" rule: one replacement per maximal ill-formed subpart).
std::string utf8_lossy(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
size_t utf8_length(std::string_view text);

// The longest prefix of valid UTF-8 `text` that is at most `max_bytes` long and ends on a
// character boundary.
std::string_view utf8_prefix_bytes(std::string_view text, size_t max_bytes);

// The first `max_chars` characters of valid UTF-8 `text`.
std::string_view utf8_prefix_chars(std::string_view text, size_t max_chars);

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);
std::string ascii_lower(std::string_view text);

}  // namespace tw
