// The session store over the in-memory secret store: what loads, the size limit, and the
// storage's failure texts.
#include "flickr/session_store.hpp"

#include <gtest/gtest.h>

#include <array>

namespace tw {
namespace {

// Turns a Status into text so failures can be compared by their exact message: "ok" when it holds
// a value, otherwise its error.
std::string err(const Status& s) {
  return s ? "ok" : s.error();
}

// The entry the store is expected to use. Tests read its raw bytes directly and plant malformed
// texts at it with put_raw, bypassing save_session.
const SecretKey kEntry{"com.ostlerbrook.tarnwick", "flickr-session"};

// All seven fields are non-empty, so a round trip that dropped any field would show. The order
// here follows Session's member order, which the stored JSON keys are expected to follow too.
Session sample() {
  return Session{"72157-token", "secret", "12345678@N01", "ada", "Ada Lovelace", "at", "rt"};
}

class SessionStoreTest : public ::testing::Test {
 protected:
  // Declared before store_, so it is built first (members initialize in declaration order) and
  // store_ is constructed over a live store.
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  SessionStore store_{secrets_};
};

TEST_F(SessionStoreTest, RoundTripsNamesOutsideAscii) {
  Session s = sample();
  // A four-byte character sits beside the three-byte ones, so the serialized text must carry
  // multi-byte UTF-8 unchanged.
  s.fullname = "山田 健二 𝄞";
  s.username = "zoë";
  ASSERT_TRUE(store_.save_session(s).has_value());
  EXPECT_EQ(store_.load_session(), s);
  // The stored bytes themselves: compact, the seven keys in their order, names as UTF-8.
  EXPECT_EQ(
      *secrets_->read(kEntry).value(),
      R"({"token":"72157-token","token_secret":"secret","user_nsid":"12345678@N01",)"
      R"("username":"zoë","fullname":"山田 健二 𝄞","access_token":"at","refresh_token":"rt"})");

  // A second save with one field changed must overwrite the single entry rather than add one, so
  // size() stays at 1.
  s.access_token = "replaced";
  ASSERT_TRUE(store_.save_session(s).has_value());
  EXPECT_EQ(secrets_->size(), 1u);
  EXPECT_EQ(store_.load_session(), s);
}

// A missing entry is not an error: load gives nothing and clear succeeds, both before anything was
// saved and after an entry was cleared.
TEST_F(SessionStoreTest, NothingStoredLoadsNothingAndClearsFine) {
  EXPECT_EQ(store_.load_session(), std::nullopt);
  EXPECT_TRUE(store_.clear_session().has_value());
  ASSERT_TRUE(store_.save_session(sample()).has_value());
  EXPECT_TRUE(store_.clear_session().has_value());
  EXPECT_EQ(secrets_->size(), 0u);
  EXPECT_EQ(store_.load_session(), std::nullopt);
}

TEST_F(SessionStoreTest, StoredTextsThatLoadAndThatDoNot) {
  const std::string base =
      R"("token":"t","token_secret":"s","user_nsid":"n","username":"u","fullname":"f")";
  struct Case {
    std::string stored;
    std::optional<Session> loaded;
  };
  const Session without_tokens{"t", "s", "n", "u", "f", "", ""};
  const Session with_tokens{"t", "s", "n", "u", "f", "a", "r"};
  // The five base keys are required. The two token keys are optional and default to empty, unknown
  // keys such as "scope" are ignored, and trailing whitespace is accepted. Trailing text, a null
  // value, a duplicate key, a missing key, a top-level array, an invalid UTF-8 byte and an empty
  // text all load as nothing.
  const std::array cases{
      Case{"{" + base + "}", without_tokens},
      Case{"{" + base + R"(,"access_token":"a","refresh_token":"r","scope":["x"]})", with_tokens},
      Case{"{" + base + "}\r\n\t ", without_tokens},
      Case{R"({"token":"t","token_secret":"s","user_nsid":"n","username":"u"})", std::nullopt},
      Case{"{" + base + R"(,"fullname":null})", std::nullopt},
      Case{R"({"token":"t","token_secret":"s","user_nsid":"n","username":"u","fullname":null})",
           std::nullopt},
      Case{"{" + base + R"(,"access_token":null})", std::nullopt},
      Case{"{" + base + R"(,"token":"again"})", std::nullopt},
      Case{"{" + base + "} word", std::nullopt},
      Case{"[\"t\",\"s\",\"n\",\"u\",\"f\"]", std::nullopt},
      Case{"{\"token\":\"\xff\",\"token_secret\":\"s\",\"user_nsid\":\"n\",\"username\":\"u\","
           "\"fullname\":\"f\"}",
           std::nullopt},
      Case{"", std::nullopt},
  };
  for (const auto& [stored, loaded] : cases) {
    // Each case replaces the same entry, so a case cannot inherit state from the previous one.
    // Streaming the stored text names the failing case.
    secrets_->put_raw(kEntry, stored);
    EXPECT_EQ(store_.load_session(), loaded) << stored;
  }
}

TEST_F(SessionStoreTest, SecretsOverTheLimitAreRefused) {
  const std::string limit_text =
      "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  Session s = sample();
  s.fullname.clear();
  // The rest of the text is ASCII here, so its byte size is also its UTF-16 length. A fullname of
  // `room` ASCII letters brings the whole text to exactly 1280 code units; for example, if the
  // rest were 200 bytes, room would be 1080.
  const size_t room = 1280 - session_to_json_text(s).size();
  struct Case {
    std::string fullname;
    bool stored;
  };
  const std::array cases{
      Case{std::string(room, 'a'), true},
      Case{std::string(room + 1, 'a'), false},
      // Three bytes in UTF-8 but one code unit: fits.
      Case{[&] {
             std::string t;
             // Each "あ" adds three UTF-8 bytes but one UTF-16 unit. `room` of them stay at 1280
             // units while the byte size is about three times larger, which shows the limit counts
             // code units, not bytes.
             for (size_t i = 0; i < room; ++i)
               t += "あ";
             return t;
           }(),
           true},
      // Four bytes in UTF-8 and two code units (a surrogate pair): one too many.
      Case{std::string(room - 1, 'a') + "𝄞", false},
      Case{std::string(room - 2, 'a') + "𝄞", true},
  };
  for (const auto& [fullname, stored] : cases) {
    // The fullname's byte size identifies the case in a failure report.
    SCOPED_TRACE(fullname.size());
    // Planting "old" first lets a refused save be checked for leaving the earlier entry untouched.
    secrets_->put_raw(kEntry, "old");
    s.fullname = fullname;
    auto saved = store_.save_session(s);
    EXPECT_EQ(saved.has_value(), stored);
    if (stored) {
      EXPECT_EQ(store_.load_session(), s);
    } else {
      EXPECT_EQ(err(saved), limit_text);
      EXPECT_EQ(*secrets_->read(kEntry).value(), "old");
    }
  }
}

// Each fault kind maps to its own prefix before the storage's message. Save and clear both report
// that text, while load reports only absence.
TEST_F(SessionStoreTest, StorageFailuresBecomeTheirTexts) {
  ASSERT_TRUE(store_.save_session(sample()).has_value());
  struct Case {
    SecretError fault;
    std::string text;
  };
  const std::array cases{
      Case{{SecretError::Kind::Unavailable, "The name org.freedesktop.secrets was not provided"},
           "Couldn't access platform secure storage: The name org.freedesktop.secrets was not "
           "provided"},
      Case{{SecretError::Kind::Failure, "Cannot create an item in a locked collection"},
           "Platform secure storage failure: Cannot create an item in a locked collection"},
  };
  for (const auto& [fault, text] : cases) {
    secrets_->set_fault(fault);
    EXPECT_EQ(err(store_.save_session(sample())), text);
    EXPECT_EQ(err(store_.clear_session()), text);
    EXPECT_EQ(store_.load_session(), std::nullopt);
  }
  // With the fault lifted, the session saved at the start still loads, so the failed saves and
  // clears changed nothing.
  secrets_->set_fault(std::nullopt);
  EXPECT_EQ(store_.load_session(), sample());
}

// Characters in the Basic Multilingual Plane count one unit each, and others count two: "𝄞x" gives
// 2 + 1 = 3.
TEST(Utf16Length, CountsCodeUnits) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("é"), 1u);
  EXPECT_EQ(utf16_length("日本"), 2u);
  EXPECT_EQ(utf16_length("𝄞x"), 3u);
}

}  // namespace
}  // namespace tw
