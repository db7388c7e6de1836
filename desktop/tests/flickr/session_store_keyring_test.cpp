// The session store on the desktop's real Secret Service (gnome-keyring in the test
// environment), and its text when no Secret Service answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "flickr/session_store.hpp"

namespace tw {
namespace {

std::string err(const Status& s) {
  return s ? "ok" : s.error();
}

// The entry is the application's real one, so the suite runs only inside the test environment's
// own keyring (scripts/with-test-env), never against a developer's login keyring.
bool in_test_keyring() {
  return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr &&
         std::getenv("TW_KEYRING_HOME") != nullptr;
}

class KeyringSessionStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_test_keyring()) GTEST_SKIP() << "no test keyring (run through scripts/with-test-env)";
    ASSERT_TRUE(store_.clear_session().has_value());
  }
  void TearDown() override {
    if (in_test_keyring()) static_cast<void>(store_.clear_session());
  }

  std::shared_ptr<SecretStore> secrets_ = desktop_secret_store();
  SessionStore store_{secrets_};
};

// One test, because every case uses the application's one entry and ctest runs suites side by
// side.
TEST_F(KeyringSessionStore, SessionRoundTripsAndFailsAsTheStoreShould) {
  Session s{"72157-token", "secret", "12345678@N01", "kenji", "山田 健二 𝄞", "at-1", "rt-1"};
  ASSERT_TRUE(store_.save_session(s).has_value());
  EXPECT_EQ(store_.load_session(), s);

  // The secret sits under the service and user that other tools find it by.
  const SecretKey entry{"com.ostlerbrook.tarnwick", "flickr-session"};
  auto raw = secrets_->read(entry);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->value_or(""),
            R"({"token":"72157-token","token_secret":"secret","user_nsid":"12345678@N01",)"
            R"("username":"kenji","fullname":"山田 健二 𝄞","access_token":"at-1",)"
            R"("refresh_token":"rt-1"})");

  // Saving again replaces the one secret.
  s.access_token = "at-2";
  s.refresh_token = "rt-2";
  ASSERT_TRUE(store_.save_session(s).has_value());
  EXPECT_EQ(store_.load_session(), s);

  // Too large a session is refused and the stored one stays.
  Session big = s;
  big.fullname = std::string(1300, 'x');
  EXPECT_EQ(err(store_.save_session(big)),
            "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  EXPECT_EQ(store_.load_session(), s);

  // A secret that is no Session loads as nothing.
  ASSERT_TRUE(secrets_->write(entry, R"({"token":"t"})", "test").has_value());
  EXPECT_EQ(store_.load_session(), std::nullopt);

  ASSERT_TRUE(store_.clear_session().has_value());
  EXPECT_EQ(store_.load_session(), std::nullopt);
  EXPECT_TRUE(store_.clear_session().has_value());
}

// libsecret keeps its connection for the life of the process, so the case without a Secret
// Service runs in a fresh child process pointed at a bus that does not exist.
TEST(KeyringSessionStoreUnavailable, NoSecretServiceGivesTheAccessText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarnwick-bus", 1);
        SessionStore store(desktop_secret_store());
        auto saved = store.save_session(Session{"t", "s", "n", "u", "f", "a", "r"});
        auto cleared = store.clear_session();
        bool absent = !store.load_session().has_value();
        std::fprintf(stderr, "save=[%s] clear=[%s] absent=%d\n", err(saved).c_str(),
                     err(cleared).c_str(), absent ? 1 : 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "save=\\[Couldn't access platform secure storage: [^]]+\\] "
      "clear=\\[Couldn't access platform secure storage: [^]]+\\] absent=1");
}

}  // namespace
}  // namespace tw
