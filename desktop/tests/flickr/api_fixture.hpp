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

namespace tw::test {

inline Session to_session(const standin::Grant& g) {
  return Session{g.token,    g.token_secret, g.user_nsid,    g.username,
                 g.fullname, g.access_token, g.refresh_token};
}

class ApiOnStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    client_.base = server_.base_url();
    auto http = HttpClient::create();
    ASSERT_TRUE(http.has_value());
    client_.http = *http;
    client_.session = std::make_shared<SessionCell>();
    client_.store = store_;
    client_.sleep = [this](std::chrono::milliseconds d) {
      waits_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    };
    sign_in("12345678@N01");
  }

  // A fresh server pair for the member, in the cell and in `session_`.
  void sign_in(std::string_view nsid) {
    session_ = to_session(server_.grant_for(nsid));
    std::lock_guard guard(client_.session->lock);
    client_.session->value = session_;
  }

  std::optional<Session> cell() { return clone_session(*client_.session); }

  standin::Server server_;
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<SessionStore> store_ = std::make_shared<SessionStore>(secrets_);
  ApiClient client_;
  Session session_;
  std::vector<long> waits_;  // seconds, one entry per wait
};

}  // namespace tw::test
