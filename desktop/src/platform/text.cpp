/*
 * UTF-8 helpers built around one decoder. decode_at checks a single sequence against the byte
 * ranges the UTF-8 standard allows. Trimming, validation and lossy conversion walk the text with
 * it, one sequence at a time. The length and prefix helpers only tell lead bytes from continuation
 * bytes (10xxxxxx), which is why they expect valid text. The ASCII helpers fold only A–Z.
 */
#include "platform/text.hpp"

#include <array>

namespace tw {
namespace {

// Decodes one UTF-8 sequence at `i`; gives the code point and its length, or length 0 when the
// bytes at `i` do not start a well-formed sequence (then `bad` is the length of the maximal
// ill-formed subpart, at least 1).
struct Decoded {
  char32_t cp;
  size_t len;
  size_t bad;
};

// Expects i < s.size(). Example: for "\xE2\x82\xAC", E2 gives need 2 and cp 2; 0x82 makes cp 130;
// 0xAC makes cp (130 << 6) | 0x2C = 0x20AC, with len 3.
Decoded decode_at(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, 0};
  size_t need;
  char32_t cp;
  // The allowed range for the first continuation byte. It is narrowed after E0 and F0 to refuse
  // overlong forms, after ED to refuse surrogates, and after F4 to stay at or below U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5–FF and a stray continuation byte are each one bad byte.
    return {0, 0, 1};
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    // A cut-off or wrong byte at offset k makes the first k bytes the bad subpart. For example,
    // "\xE2\x82" at the end of the text gives bad 2.
    if (i + k >= s.size()) return {0, 0, k};
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return {0, 0, k};
    // Only the first continuation byte has the narrowed bounds.
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, 0};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    // The scattered White_Space code points; the run U+2000–U+200A is handled in default.
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim_white_space(std::string_view text) {
  // Work on code points so that multi-byte spaces (U+3000 and the like) are trimmed too.
  size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    // Leading trimming stops at the first ill-formed byte, which stays in the result.
    if (d.len == 0 || !is_unicode_white_space(d.cp)) break;
    begin += d.len;
  }
  // end is the byte after the last non-space sequence. Text made only of spaces leaves end ==
  // begin, so the result is empty.
  size_t end = begin;
  size_t i = begin;
  while (i < text.size()) {
    const Decoded d = decode_at(text, i);
    // Ill-formed bytes are stepped over by their bad length and count as non-space, so they stay
    // inside the result.
    const size_t step = d.len ? d.len : d.bad;
    if (d.len == 0 || !is_unicode_white_space(d.cp)) end = i + step;
    i += step;
  }
  return std::string(text.substr(begin, end - begin));
}

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (d.len == 0) return false;
    i += d.len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const Decoded d = decode_at(bytes, i);
    if (d.len == 0) {
      // One U+FFFD per maximal ill-formed subpart. For example, "\xE2\x82A" gives bad 2, so the
      // output is U+FFFD followed by "A".
      append_utf8(out, 0xFFFD);
      i += d.bad;
    } else {
      out.append(bytes.substr(i, d.len));
      i += d.len;
    }
  }
  return out;
}

size_t utf8_length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string_view utf8_prefix_bytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string_view utf8_prefix_chars(std::string_view text, size_t max_chars) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte of character max_chars + 1; max_chars 0 gives an empty view.
      if (n == max_chars) return text.substr(0, i);
      ++n;
    }
  }
  return text;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tw
