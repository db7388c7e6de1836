// Token refresh against the stand-in: its texts, what it writes, and how concurrent calls and a
// sign-out during a refresh come out.
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <memory>

#include "flickr/api_fixture.hpp"
#include "standin/raw_server.hpp"
#include "standin/server.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

// Same helper as in the store tests: "ok" or the error text, for exact comparison.
std::string err(const Status& s) {
  return s ? "ok" : s.error();
}

using standin::Reply;
using namespace std::chrono_literals;

using test::to_session;

// The server's answer to the next refresh, held until release(): the test acts while the
// refresh is under way however slowly either side runs.
class HeldRefresh {
 public:
  // The handler reports arrival, then blocks until release() or kFailureBound, so a test that
  // never releases cannot hang the server. Reply::pass() then lets the server answer the refresh
  // as usual.
  explicit HeldRefresh(standin::Server& server) {
    // gate_ is initialized by its member initializer before this body runs, so the copy is valid.
    // Holding a shared_ptr copy keeps the Gate alive for the handler even if this object is gone
    // first.
    server.script("/auth/refresh", [gate = gate_](const standin::RecordedRequest&) {
      gate->arrive.set_value();
      gate->released.wait_for(test::kFailureBound);
      return Reply::pass();
    });
  }
  // Whether the server has the request in hand.
  bool arrived() const {
    // Returns false rather than blocking forever if no refresh request arrives within the bound.
    // Callers assert on it.
    return gate_->arrived.wait_for(test::kFailureBound) == std::future_status::ready;
  }
  void release() { gate_->release.set_value(); }

 private:
  struct Gate {
    std::promise<void> arrive, release;
    // The promises are declared before the futures, so get_future() runs on constructed promises.
    // The futures are shared so they can be waited on more than once.
    std::shared_future<void> arrived = arrive.get_future(), released = release.get_future();
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

class TokenRefreshTest : public test::ApiOnStandin {
 protected:
  void SetUp() override {
    ApiOnStandin::SetUp();
    // The echo answers with the caller's nsid, which shows which member's token the server
    // accepted.
    server_.on_method("flickr.test.echo", [](standin::MethodCall& call) {
      return Reply::flickr_ok(Json{{"who", call.caller->nsid}});
    });
  }
};

// Both an empty refresh token and no session at all give the same text, and neither reaches the
// server.
TEST_F(TokenRefreshTest, WithoutARefreshTokenNothingIsSent) {
  client_.session->value->refresh_token.clear();
  EXPECT_EQ(err(refresh_tokens(client_)), "no refresh token");
  client_.session->value.reset();
  EXPECT_EQ(err(refresh_tokens(client_)), "no refresh token");
  EXPECT_EQ(server_.count("/auth/refresh"), 0u);
}

TEST_F(TokenRefreshTest, RefusalsAndBadAnswersLeaveTheSessionAlone) {
  struct Case {
    Reply reply;
    std::string text;
  };
  // Any non-success status, including a redirect, is "refresh rejected". A 200 with a missing or
  // mistyped field, a duplicated key or HTML is a decoding error, and a body cut after five bytes
  // is a body error.
  const std::array cases{
      Case{Reply::error(401, "invalid_refresh_token"), "refresh rejected"},
      Case{Reply::error(500, "boom"), "refresh rejected"},
      Case{Reply::html(302), "refresh rejected"},
      Case{Reply::json(Json{{"access_token", "a"}}),
           "bad refresh response: error decoding response body"},
      Case{Reply::json(Json{{"access_token", "a"}, {"refresh_token", 5}}),
           "bad refresh response: error decoding response body"},
      Case{Reply::bytes(200, R"({"access_token":"a","refresh_token":"b","refresh_token":"c"})",
                        "application/json"),
           "bad refresh response: error decoding response body"},
      Case{Reply::html(200), "bad refresh response: error decoding response body"},
      Case{Reply::json(Json{{"access_token", "a"}, {"refresh_token", "b"}}).cut(5),
           "bad refresh response: request or response body error"},
  };
  for (const auto& [reply, text] : cases) {
    SCOPED_TRACE(text + " / " + reply.body);
    server_.script("/auth/refresh", reply);
    EXPECT_EQ(err(refresh_tokens(client_)), text);
    EXPECT_EQ(cell(), session_);
    // No writes to the secret store means a failed refresh persists nothing.
    EXPECT_EQ(secrets_->writes(), 0u);
  }
}

TEST_F(TokenRefreshTest, NoAnswerIsANetworkError) {
  // Nothing listens on this port, so the connection fails. The text carries the full URL of the
  // refresh endpoint.
  client_.base = "http://127.0.0.1:" + std::to_string(standin::refused_port());
  EXPECT_EQ(err(refresh_tokens(client_)),
            "network error: error sending request for url (" + client_.base + "/auth/refresh)");
  EXPECT_EQ(cell(), session_);
}

TEST_F(TokenRefreshTest, SuccessReplacesBothTokensInCellAndStore) {
  // The extra "scope" field is ignored.
  server_.script("/auth/refresh", Reply::json(Json{{"access_token", "new-access"},
                                                   {"refresh_token", "new-refresh"},
                                                   {"scope", "all"}}));
  ASSERT_TRUE(refresh_tokens(client_).has_value());
  Session want = session_;
  want.access_token = "new-access";
  want.refresh_token = "new-refresh";
  EXPECT_EQ(cell(), want);
  EXPECT_EQ(store_->load_session(), want);
  auto sent = server_.requests("/auth/refresh");
  ASSERT_EQ(sent.size(), 1u);
  // The body is exactly the refresh token as JSON, and no authorization header is sent with it.
  EXPECT_EQ(sent[0].body, R"({"refresh_token":")" + session_.refresh_token + R"("})");
  EXPECT_EQ(sent[0].header("authorization"), "");
}

TEST_F(TokenRefreshTest, AFailingStoreStillRefreshesInMemory) {
  // A store that fails on writes does not fail the refresh. The new access token is held in the
  // cell and is accepted by the server.
  secrets_->set_fault(SecretError{SecretError::Kind::Failure, "disk full"});
  ASSERT_TRUE(refresh_tokens(client_).has_value());
  EXPECT_NE(cell()->access_token, session_.access_token);
  EXPECT_TRUE(server_.access_token_valid(cell()->access_token));
}

// A sign-out (the cell emptied, the stored entry removed) while the server is still answering.
TEST_F(TokenRefreshTest, ARefreshEndingAfterSignOutWritesNothing) {
  // Saving first lets the test show that clear_session removed the entry and that the late refresh
  // does not put it back.
  ASSERT_TRUE(store_->save_session(session_).has_value());
  HeldRefresh answer(server_);
  // Runs on its own thread, so this thread can sign out while the refresh is held at the server.
  auto refresh = std::async(std::launch::async, [this] { return refresh_tokens(client_); });
  ASSERT_TRUE(answer.arrived());
  {
    // The cell is emptied under its lock, as a sign-out would do it.
    std::lock_guard guard(client_.session->lock);
    client_.session->value.reset();
  }
  EXPECT_TRUE(store_->clear_session().has_value());
  answer.release();
  // The refresh still reports success but writes back neither the cell nor the store.
  EXPECT_TRUE(refresh.get().has_value());
  EXPECT_EQ(cell(), std::nullopt);
  EXPECT_EQ(store_->load_session(), std::nullopt);
}

// A sign-out and another member's sign-in while the first member's refresh is answered: the
// answer belongs to nobody in the cell now.
TEST_F(TokenRefreshTest, ARefreshNeverWritesIntoAnotherMembersSession) {
  HeldRefresh answer(server_);
  auto refresh = std::async(std::launch::async, [this] { return refresh_tokens(client_); });
  ASSERT_TRUE(answer.arrived());
  // Another member's grant is saved and installed while the first member's refresh is held. After
  // release, both places must still hold this member.
  const Session other = to_session(server_.grant_for("87654321@N02"));
  EXPECT_TRUE(store_->save_session(other).has_value());
  {
    std::lock_guard guard(client_.session->lock);
    client_.session->value = other;
  }
  answer.release();
  EXPECT_TRUE(refresh.get().has_value());
  EXPECT_EQ(cell(), other);
  EXPECT_EQ(store_->load_session(), other);
}

TEST_F(TokenRefreshTest, FourCallsOnAnExpiredTokenMakeOneRefresh) {
  server_.expire_access_tokens();
  // The 300 ms delay keeps the single refresh in flight while all four calls meet their 401s, so
  // the other three must wait for it rather than send refreshes of their own.
  server_.script("/auth/refresh", Reply::pass().after(300ms));
  std::vector<std::future<Result<Json>>> calls;
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::async(std::launch::async, [this] {
      // Each call passes the same session_ snapshot, whose access token the server has just
      // expired.
      return call_method(client_, session_, "flickr.test.echo", Json::object());
    }));
  }
  for (auto& call : calls) {
    auto answer = call.get();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(json_str(*answer, "/who"), "12345678@N01");
  }
  EXPECT_EQ(server_.count("/auth/refresh"), 1u);
  EXPECT_EQ(server_.count("/api"), 8u);  // each: refused once, then sent again
  EXPECT_TRUE(server_.access_token_valid(cell()->access_token));
  EXPECT_EQ(store_->load_session(), cell());
}

TEST_F(TokenRefreshTest, ACallResendsWithATokenRenewedMeanwhileWithoutRefreshing) {
  // The first send goes out with the old token; before its 401 arrives another call renews the
  // pair, so this call resends with the new token and refreshes nothing itself.
  server_.script("flickr.test.echo", [this](const standin::RecordedRequest&) {
    EXPECT_TRUE(refresh_tokens(client_).has_value());
    return Reply::unauthorized();
  });
  auto answer = call_method(client_, session_, "flickr.test.echo", Json::object());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(server_.count("/auth/refresh"), 1u);
  auto sends = server_.requests("/api");
  ASSERT_EQ(sends.size(), 2u);
  // Different authorization headers show the resend carried the renewed token.
  EXPECT_NE(sends[0].header("authorization"), sends[1].header("authorization"));
}

}  // namespace
}  // namespace tw
