/*
 * Tests upload_consent, which posts the accepted version to /account/consent using the bearer from
 * the shared session and returns nothing. Success writes nothing to the given stream. Any failure
 * writes one line: kLine, then the error text, then a newline. The fixture signs the client in as
 * the server's first member before each test.
 */
#include "flickr/consent_upload.hpp"

#include <array>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "standin/server.hpp"
#include "support/standin_session.hpp"

namespace tw {
namespace {

// The prefix of every failure line; the request's error text follows it.
constexpr std::string_view kLine = "[consent] best-effort POST /account/consent failed (ignored): ";

class ConsentUploadTest : public ::testing::Test {
 protected:
  // Starts the server, builds app state aimed at it, keeps its ApiClient and puts a grant for the
  // first member into the shared session.
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    auto state = test::app_state_on(server_.base_url());
    ASSERT_TRUE(state) << state.error();
    api_ = state->api;
    grant_ = server_.grant_for(server_.data().members.at(0).nsid);
    api_.session->value = test::to_session(grant_);
  }

  standin::Server server_;
  ApiClient api_;
  standin::Grant grant_;
};

TEST_F(ConsentUploadTest, SendsOnePostWithTheCurrentBearer) {
  // The copy shares the cell, so a session replaced after the copy is the one used.
  const ApiClient copy = api_;
  // A second grant for the same user gives a different access token.
  const standin::Grant newer = server_.grant_for(grant_.user_nsid);
  {
    // The cell is written under its lock, the same lock a client reading the session would hold.
    std::lock_guard guard(api_.session->lock);
    api_.session->value = test::to_session(newer);
  }
  std::ostringstream err;
  upload_consent(copy, "2026-06-29", err);

  EXPECT_EQ(err.str(), "");
  const auto sent = server_.requests("/account/consent");
  ASSERT_EQ(sent.size(), 1u);
  // Only the POST was sent: no refresh and no other call.
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + newer.access_token);
  // The body carries only the version.
  EXPECT_EQ(sent[0].body, R"({"version":"2026-06-29"})");
}

TEST_F(ConsentUploadTest, EmptyVersionIsSentAsIs) {
  std::ostringstream err;
  upload_consent(api_, "", err);
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(server_.count("/account/consent"), 1u);
  EXPECT_EQ(server_.requests("/account/consent")[0].body, R"({"version":""})");
}

TEST_F(ConsentUploadTest, SuccessWithABodyThatIsNotJsonWritesNothing) {
  // A 200 whose body is not JSON still counts as success.
  server_.script("/account/consent", standin::Reply::bytes(200, "thanks", "text/plain"));
  std::ostringstream err;
  upload_consent(api_, "v1", err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(server_.count("/account/consent"), 1u);
}

TEST_F(ConsentUploadTest, FailureWritesExactlyOneLineAndNoSecret) {
  struct Case {
    standin::Reply reply;
    std::string error;
  };
  // A reauth refusal keeps its text, an error field becomes "worker error: " plus its value, and
  // an HTML page becomes request_failed.
  const std::array cases{
      Case{standin::Reply::reauth_required(), "reauth_required"},
      Case{standin::Reply::error(503, "worker_down"), "worker error: worker_down"},
      Case{standin::Reply::html(502), "worker error: request_failed"},
  };
  for (const auto& [reply, error] : cases) {
    server_.clear_requests();
    server_.script("/account/consent", reply);
    std::ostringstream err;
    upload_consent(api_, "v1", err);
    EXPECT_EQ(err.str(), std::string(kLine) + error + "\n");
    EXPECT_EQ(server_.count("/account/consent"), 1u) << error;
  }
}

TEST_F(ConsentUploadTest, UnreachableServerWritesTheNetworkError) {
  server_.stop();
  std::ostringstream err;
  upload_consent(api_, "v1", err);
  const std::string line = err.str();
  EXPECT_TRUE(line.starts_with(std::string(kLine) + "network error: ")) << line;
  // The only newline in the line is its last character.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  // Neither token may appear in the error line.
  EXPECT_EQ(line.find(grant_.access_token), std::string::npos);
  EXPECT_EQ(line.find(grant_.refresh_token), std::string::npos);
}

}  // namespace
}  // namespace tw
