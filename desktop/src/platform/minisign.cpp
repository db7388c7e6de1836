/*
 * Parses minisign public keys and signature files into fixed-size byte arrays and checks
 * signatures with libsodium's Ed25519. Each public parser accepts the file text or the base64 of
 * that text. It trims the input and passes the lines to private parsers, which check prefixes,
 * base64, lengths and the two-byte algorithm tag before copying the key id, key and signature
 * bytes out. Verification compares key ids first, then checks the signature over the data (or over
 * its BLAKE2b hash when prehashed), then checks the global signature over the signature bytes
 * followed by the trusted comment. libsodium is started on the first verification.
 */
#include "platform/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace tw {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Decoded key line length: 2 algorithm bytes, 8 key id bytes and the 32-byte Ed25519 public key,
// 42 in all.
constexpr size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
// Decoded signature line length: 2 + 8 + 64 = 74 bytes.
constexpr size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;

// The static local runs sodium_init only on the first call; later calls reuse its cached answer.
bool sodium_ready() {
  // sodium_init is idempotent and thread-safe; it answers -1 only when libsodium cannot work.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Drops leading and trailing spaces, tabs, CR and LF; an empty or all-blank input gives an empty
// view.
std::string_view trim_blanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // The length runs from the first to the last non-blank character inclusive: for "  ab " first is
  // 2 and the last non-blank is 3, so substr(2, 2) gives "ab".
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Standard base64, with or without the closing '=' padding; nothing else may stand in the text.
std::optional<std::string> decode_base64(std::string_view text) {
  // Empty text is refused up front, so an empty decode never passes as a key or a signature.
  if (text.empty()) return std::nullopt;
  // The padded form is tried first and the unpadded one second; the first variant that consumes
  // all the text wins.
  for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
    // Room for the decoded bytes: each 4 characters give at most 3 bytes, and the extra 3 cover a
    // short unpadded last group; ten unpadded characters hold 7 bytes and get room for 9.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    // end must land exactly on the end of the text, so any character the decoder stopped at makes
    // this variant fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, &end, variant) == 0 &&
        end == text.data() + text.size()) {
      // Shrinks the buffer to the number of bytes actually decoded.
      out.resize(length);
      return out;
    }
  }
  return std::nullopt;
}

// The lines of a small text file: split at '\n', a '\r' before it dropped, a final empty line
// (after the last line end) left out.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Drops the '\r' of a CRLF line end so files with Windows line ends parse like Unix ones.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // No '\n' is left: the last line had no line end and has already been kept.
    if (end == std::string_view::npos) break;
    // After a trailing '\n' the text becomes empty and the loop stops, so no empty final line is
    // added.
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies exactly N bytes from the front of bytes; every caller passes a view already checked to
// hold N bytes (an 8-byte id slice, or a 32- or 64-byte tail).
template <size_t N>
void copy_bytes(std::array<uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

// Decodes one key line and splits it into the "Ed" tag, the 8-byte key id and the 32-byte key; any
// other length or tag fails.
Result<MinisignPublicKey> parse_key_line(std::string_view line) {
  const auto bytes = decode_base64(trim_blanks(line));
  if (!bytes) return fail("invalid public key: the key is not valid base64");
  if (bytes->size() != kKeyLineBytes) return fail("invalid public key: wrong length");
  if (bytes->substr(0, 2) != "Ed") return fail("invalid public key: unsupported algorithm");
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10));
  return key;
}

// The untrusted comment must be on line one and the key on line two; a later line fails if it
// holds any non-blank text.
Result<MinisignPublicKey> parse_key_file(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail("invalid public key: expected an untrusted comment and a key line");
  }
  for (size_t i = 2; i < lines.size(); ++i) {
    if (!trim_blanks(lines[i]).empty())
      return fail("invalid public key: unexpected text after the key");
  }
  return parse_key_line(lines[1]);
}

// Expects the untrusted comment, the base64 signature, the trusted comment and the base64 global
// signature, followed only by blank lines. The checks run in this order, so a file with both extra
// text and a bad comment line reports the extra text.
Result<MinisignSignature> parse_signature_file(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() < 4) return fail("invalid signature: expected four lines");
  for (size_t i = 4; i < lines.size(); ++i) {
    if (!trim_blanks(lines[i]).empty())
      return fail("invalid signature: unexpected text after the signature");
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return fail("invalid signature: the first line is not an untrusted comment");
  }
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return fail("invalid signature: the third line is not a trusted comment");
  }
  const auto sig = decode_base64(trim_blanks(lines[1]));
  if (!sig) return fail("invalid signature: the signature is not valid base64");
  if (sig->size() != kSignatureLineBytes) return fail("invalid signature: wrong length");
  const auto global = decode_base64(trim_blanks(lines[3]));
  if (!global) return fail("invalid signature: the comment signature is not valid base64");
  if (global->size() != crypto_sign_BYTES) {
    return fail("invalid signature: wrong length of the comment signature");
  }

  MinisignSignature out;
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  // "ED" marks a signature over the BLAKE2b hash of the data; verify_minisign hashes the data
  // before checking it.
  if (algorithm == "ED") {
    out.prehashed = true;
  } else if (algorithm != "Ed") {
    return fail("invalid signature: unsupported algorithm");
  }
  copy_bytes(out.key_id, std::string_view(*sig).substr(2, 8));
  copy_bytes(out.signature, std::string_view(*sig).substr(10));
  // The comment is kept untrimmed, exactly as it follows the prefix, because the global signature
  // is checked over these bytes.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(out.global_signature, *global);
  return out;
}

}  // namespace

// Tries three forms in turn. Text that starts with the untrusted comment is parsed as the key
// file. Text whose base64 decodes to such a file is parsed as that file. Anything else is taken as
// the bare key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const std::string_view t = trim_blanks(text);
  if (t.starts_with(kUntrustedPrefix)) return parse_key_file(t);
  const auto bytes = decode_base64(t);
  // A bare key line also decodes as base64, but its bytes start with "Ed" rather than the comment
  // prefix, so it falls through to parse_key_line.
  if (bytes && bytes->starts_with(kUntrustedPrefix)) return parse_key_file(*bytes);
  return parse_key_line(t);
}

// Like the key parser but with no bare-line form: the text must be a signature file or the base64
// of one.
Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const std::string_view t = trim_blanks(text);
  if (t.starts_with(kUntrustedPrefix)) return parse_signature_file(t);
  const auto bytes = decode_base64(t);
  if (!bytes) return fail("invalid signature: not a signature file nor its base64");
  if (!bytes->starts_with(kUntrustedPrefix)) {
    return fail("invalid signature: the first line is not an untrusted comment");
  }
  return parse_signature_file(*bytes);
}

// Key ids are compared first, so a wrong key gives a message naming both ids rather than a bare
// verification failure. The data signature is then checked before the global one.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::string_view data) {
  if (!sodium_ready()) return fail("signature check unavailable: libsodium could not start");
  if (signature.key_id != key.key_id) {
    return fail("the signature was made with another key (key id " +
                minisign_key_id_text(signature.key_id) + ", expected " +
                minisign_key_id_text(key.key_id) + ")");
  }

  // Room for a 64-byte BLAKE2b digest, the length that prehashed signatures are made over.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long message_length = data.size();
  if (signature.prehashed) {
    // Unkeyed BLAKE2b of the whole data; the 64-byte digest then stands in as the signed message.
    crypto_generichash(hash.data(), hash.size(), message, data.size(), nullptr, 0);
    message = hash.data();
    message_length = hash.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_length,
                                  key.key.data()) != 0) {
    return fail("signature verification failed");
  }

  // The global message is the 64 signature bytes followed by the trusted comment, so a change to
  // either makes the second check fail.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key.key.data()) != 0) {
    return fail("trusted comment verification failed");
  }
  return {};
}

// Parse errors pass through unchanged; the key is parsed first, so when both texts are bad only
// the key error is reported.
Status verify_minisign(std::string_view public_key_text, std::string_view signature_text,
                       std::string_view data) {
  auto key = parse_minisign_public_key(public_key_text);
  if (!key) return fail(key.error());
  auto signature = parse_minisign_signature(signature_text);
  if (!signature) return fail(signature.error());
  return verify_minisign(*key, *signature, data);
}

// Writes the bytes from last to first, two upper-case hex digits each, which reads them as a
// little-endian number. Bytes 01 00 00 00 00 00 00 00 give "0000000000000001", trimmed to "1".
std::string minisign_key_id_text(const std::array<uint8_t, 8>& key_id) {
  std::string out;
  for (size_t i = key_id.size(); i-- > 0;) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", key_id[i]);
    out += digits;
  }
  // minisign prints the id as a plain hexadecimal number, without leading zeros.
  const size_t first = out.find_first_not_of('0');
  // When every digit is '0' the search gives npos, and "0" is returned instead of an empty string.
  return first == std::string::npos ? "0" : out.substr(first);
}

}  // namespace tw
