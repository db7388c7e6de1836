// A signed-in application state against the stand-in server, for the catalogue suites.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "flickr/app_state.hpp"
#include "platform/app_handle.hpp"
#include "platform/http_client.hpp"
#include "standin/server.hpp"
#include "support/standin_session.hpp"

namespace tw::test {

class CatalogueTest : public ::testing::Test {
 protected:
  static constexpr const char* kAda = "12345678@N01";
  static constexpr const char* kKenji = "87654321@N02";

  void SetUp() override {
    ASSERT_TRUE(server_.start());
    auto state = app_state_on(server_.base_url());
    ASSERT_TRUE(state) << state.error();
    state_ = std::move(*state);
    sign_in(kAda);
  }

  void sign_in(const std::string& nsid) { sign_in_on(server_, *state_.session, nsid); }

  void sign_out() {
    std::lock_guard guard(state_.session->lock);
    state_.session->value.reset();
  }

  // The parameters of the calls to one Flickr method, as compact JSON texts, oldest first.
  std::vector<std::string> params_sent(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests(method))
      out.push_back(r.json()["params"].dump());
    return out;
  }

  // The Flickr methods called, in order.
  std::vector<std::string> methods_called() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests("/api"))
      out.push_back(r.flickr_method());
    return out;
  }

  standin::Server server_;
  AppState state_;
  AppHandle app_;
};

}  // namespace tw::test
