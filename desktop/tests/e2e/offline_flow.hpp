// The flows that run cut off the network: their main (offline_main.cpp) moves the process into a
// network namespace with only loopback before any thread starts, so the program and all it
// starts can reach no host but this one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "e2e/app_run.hpp"
#include "platform/secret_store.hpp"

namespace tw::e2e {

// Why the network could not be left, or "" when it was.
const std::string& offline_error();

// One offline flow: the stand-in started and no session stored; launch() opens the program on a
// fresh desktop. Skipped, with the reason, where the network cannot be left or the automation
// build is missing.
class OfflineFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!offline_error().empty())
      GTEST_SKIP() << "cannot cut the test off the network: " << offline_error();
    program_ = env_or("TW_E2E_APP", TW_E2E_APP);
    if (!fs::exists(program_)) GTEST_SKIP() << "the automation build is missing: " << program_;
    // Nothing but loopback: a name look-up, or a connection anywhere else, fails at once.
    EXPECT_NE(::system("getent hosts example.org >/dev/null 2>&1"), 0) << "still online";
    auto standin = StandIn::start(env_or("TW_E2E_STANDIN", TW_E2E_STANDIN));
    ASSERT_TRUE(standin.has_value()) << standin.error();
    standin_ = std::move(*standin);
    (void)desktop_secret_store()->remove(SecretKey{"com.ostlerbrook.tarnwick", "flickr-session"});
  }

  // The program on a fresh desktop; null, with the test failed, when it did not start.
  App* launch() {
    desk_.emplace(Desktop::make());
    auto launched = App::launch(program_, *desk_);
    EXPECT_TRUE(launched.has_value()) << launched.error();
    if (launched) app_ = std::move(*launched);
    return app_.get();
  }

  std::string program_;
  std::unique_ptr<StandIn> standin_;
  std::optional<Desktop> desk_;
  std::unique_ptr<App> app_;  // ends before the desktop and the stand-in
};

}  // namespace tw::e2e
