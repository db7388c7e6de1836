// Verification of minisign signatures (Ed25519) with libsodium.
//
// A public key is the 42 bytes "Ed" + 8-byte key id + 32-byte Ed25519 key, written as one base64
// line under an untrusted comment line. A signature file has four lines: an untrusted comment,
// the base64 of the 2-byte algorithm ("Ed": signature over the file itself; "ED": over the
// file's BLAKE2b-512 hash) + key id + 64-byte signature, "trusted comment: " + text, and the
// base64 of the 64-byte global signature over the signature bytes followed by that text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tw {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signed message is the BLAKE2b-512 hash of the file
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// Reads a public key from the key line alone, from the two-line key file, or from the base64 of
// that file (the form the configuration holds).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Reads a signature from the text of a signature file or from the base64 of that text (the form
// update manifests carry).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Checks that `signature` was made by `key` over `data`: the key ids match, the signature
// verifies over the file (or its hash) and the global signature over the trusted comment.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::string_view data);

// Parses both texts, then verifies.
Status verify_minisign(std::string_view public_key_text, std::string_view signature_text,
                       std::string_view data);

// The key id as minisign prints it: upper-case hex without leading zeros, the bytes read as a
// little-endian number.
std::string minisign_key_id_text(const std::array<uint8_t, 8>& key_id);

}  // namespace tw
