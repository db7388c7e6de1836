// An ApiClient on the stand-in server with one signed-in member, an in-memory session store
// and a sleeper that records the waits instead of sleeping. Suites derive their fixture from it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "flickr/api_client.hpp"
#include "flickr/session_store.hpp"
#include "standin/server.hpp"
#include "support/standin_session.hpp"

namespace tw::test {

class ApiOnStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    auto state = app_state_on(server_.base_url());
    ASSERT_TRUE(state) << state.error();
    client_ = state->api;
    client_.store = store_;
    client_.sleep = [this](std::chrono::milliseconds d) {
      waits_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    };
    sign_in("12345678@N01");
  }

  // A fresh server pair for the member, in the cell and in `session_`.
  void sign_in(std::string_view nsid) { session_ = sign_in_on(server_, *client_.session, nsid); }

  std::optional<Session> cell() { return clone_session(*client_.session); }

  standin::Server server_;
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<SessionStore> store_ = std::make_shared<SessionStore>(secrets_);
  ApiClient client_;
  Session session_;
  std::vector<long> waits_;  // seconds, one entry per wait
};

}  // namespace tw::test
