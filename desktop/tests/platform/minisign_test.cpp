/*
 * Checks verify_minisign, parse_minisign_public_key and parse_minisign_signature against keys and
 * signatures made by the minisign program. The fixtures are built once and shared by every test.
 * The verification cases accept prehashed and legacy signatures, a key given as its bare line, and
 * base64 of both whole files. They refuse wrong keys, altered data, an altered trusted comment and
 * malformed base64, matching each error by its prefix. The parser cases check the fields read back
 * and the refusal texts for signature files of the wrong shape.
 */
#include "platform/minisign.hpp"

#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "minisign_tool.hpp"

namespace tw {
namespace {

using test::line_of;
using test::with_line;

// One folder of fixtures for the whole suite: two key pairs and a file signed in both forms.
struct Fixtures {
  // dir owns the temporary folder, which holds the key files for as long as the fixtures live.
  test::TempDir dir;
  test::MinisignKeys key;
  test::MinisignKeys other;
  // The literal is split after \x7f so the hex escape does not absorb the E. The length 22 covers
  // that byte plus the 21 characters that follow.
  std::string data = std::string(
                         "\x7f"
                         "ELF tarnwick package\n",
                         22) +
                     std::string(4096, '\x5a');
  std::string prehashed;  // "ED"
  std::string legacy;     // "Ed"
  std::string by_other;   // "ED", other key

  // Creates two key pairs, then signs the same file three times; a failing minisign run throws out
  // of the constructor.
  Fixtures() {
    key = test::make_minisign_keys(dir.path(), "release");
    other = test::make_minisign_keys(dir.path(), "stranger");
    test::write_file(dir / "package", data);
    prehashed =
        test::minisign_sign(key, dir / "package", false, "timestamp:1767225600\tfile:package");
    legacy = test::minisign_sign(key, dir / "package", true, "timestamp:1767225600\tfile:package");
    by_other = test::minisign_sign(other, dir / "package", false, "timestamp:1767225600");
  }
};

// Built on the first call and shared by every later test, so minisign runs only once per test run.
const Fixtures& fixtures() {
  static const auto f = std::make_unique<Fixtures>();
  return *f;
}

// The signature line with its key id bytes replaced by those of `key_line` (a public key line).
std::string with_key_id_of(const std::string& signature_text, const std::string& key_line) {
  // Decodes the signature line and copies the 8 key id bytes that follow the 2-byte algorithm tag
  // from the public key into the signature, then encodes it again.
  std::string sig = test::from_base64(line_of(signature_text, 1));
  const std::string key = test::from_base64(key_line);
  sig.replace(2, 8, key.substr(2, 8));
  return with_line(signature_text, 1, test::to_base64(sig));
}

TEST(Minisign, VerifiesOnlyGenuineSignaturesOfTheConfiguredKey) {
  const Fixtures& f = fixtures();
  const std::string key_line = line_of(f.key.public_text, 1);
  std::string tampered = f.data;
  // Flips the low bit of one byte in the middle of the data.
  tampered[100] ^= 0x01;
  std::string bad_base64 = line_of(f.prehashed, 1);
  // '!' is outside the base64 alphabet.
  bad_base64[20] = '!';

  struct Case {
    const char* name;
    std::string public_key;
    std::string signature;
    std::string data;
    std::string error;  // empty: verifies
  };
  // When the key id matches but the signature was made by another key, verification gets past the
  // id check and fails on the signature itself.
  const std::array<Case, 12> cases{{
      {"good ED", f.key.public_text, f.prehashed, f.data, ""},
      {"good Ed", f.key.public_text, f.legacy, f.data, ""},
      {"key line alone", key_line, f.prehashed, f.data, ""},
      {"configuration and manifest forms", test::to_base64(f.key.public_text),
       test::to_base64(f.prehashed), f.data, ""},
      {"wrong key id", f.key.public_text, f.by_other, f.data,
       "the signature was made with another key"},
      {"other key behind our key id", f.key.public_text, with_key_id_of(f.by_other, key_line),
       f.data, "signature verification failed"},
      {"tampered file ED", f.key.public_text, f.prehashed, tampered,
       "signature verification failed"},
      {"tampered file Ed", f.key.public_text, f.legacy, tampered, "signature verification failed"},
      {"truncated file", f.key.public_text, f.prehashed, f.data.substr(0, f.data.size() - 1),
       "signature verification failed"},
      {"tampered trusted comment", f.key.public_text,
       with_line(f.prehashed, 2, "trusted comment: timestamp:1767225600\tfile:other"), f.data,
       "trusted comment verification failed"},
      {"malformed base64 signature", f.key.public_text, with_line(f.prehashed, 1, bad_base64),
       f.data, "invalid signature: the signature is not valid base64"},
      {"malformed base64 key", key_line.substr(0, 40) + "*" + key_line.substr(41), f.prehashed,
       f.data, "invalid public key: the key is not valid base64"},
  }};
  for (const auto& [name, public_key, signature, data, error] : cases) {
    const Status result = verify_minisign(public_key, signature, data);
    if (error.empty()) {
      EXPECT_TRUE(result.has_value()) << name << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << name;
      // Errors are matched by prefix, so any detail after it may vary.
      EXPECT_TRUE(result.error().starts_with(error)) << name << ": " << result.error();
    }
  }
}

TEST(Minisign, ReadsTheFieldsMinisignWrote) {
  const Fixtures& f = fixtures();
  const auto key = parse_minisign_public_key(f.key.public_text);
  ASSERT_TRUE(key.has_value()) << key.error();
  // minisign names the key by its id in the public key file's comment.
  EXPECT_TRUE(line_of(f.key.public_text, 0).ends_with(minisign_key_id_text(key->key_id)));

  const auto prehashed = parse_minisign_signature(f.prehashed);
  const auto legacy = parse_minisign_signature(f.legacy);
  ASSERT_TRUE(prehashed.has_value()) << prehashed.error();
  ASSERT_TRUE(legacy.has_value()) << legacy.error();
  EXPECT_TRUE(prehashed->prehashed);
  EXPECT_FALSE(legacy->prehashed);
  EXPECT_EQ(prehashed->key_id, key->key_id);
  EXPECT_EQ(prehashed->trusted_comment, "timestamp:1767225600\tfile:package");
}

TEST(Minisign, RefusesSignatureFilesOfAnotherShape) {
  const Fixtures& f = fixtures();
  // The refusal cases are: only two lines; a third line that does not start with "trusted
  // comment:"; a signature line cut to 56 characters; and plain text that is neither a signature
  // file nor its base64.
  const std::array<std::pair<std::string, std::string>, 4> cases{{
      {line_of(f.prehashed, 0) + "\n" + line_of(f.prehashed, 1) + "\n",
       "invalid signature: expected four lines"},
      {with_line(f.prehashed, 2, "comment: " + line_of(f.prehashed, 2)),
       "invalid signature: the third line is not a trusted comment"},
      {with_line(f.prehashed, 1, line_of(f.prehashed, 1).substr(0, 56)),
       "invalid signature: wrong length"},
      {"not a signature", "invalid signature: not a signature file nor its base64"},
  }};
  for (const auto& [text, error] : cases) {
    const auto result = parse_minisign_signature(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error(), error);
  }
}

}  // namespace
}  // namespace tw
