// The send loop of call_method and server_request against the stand-in server: each row scripts
// the server's answers and checks the result, the number of sends, the waits and the refreshes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <vector>

#include "flickr/api_fixture.hpp"
#include "standin/raw_server.hpp"
#include "standin/server.hpp"

namespace tw {
namespace {

using standin::Reply;
using namespace std::chrono_literals;

// The fixture provides client_, session_, server_, waits_ and sign_in; SetUp adds an echo method
// that answers with the params it received.
class SendLoopTest : public test::ApiOnStandin {
 protected:
  void SetUp() override {
    ApiOnStandin::SetUp();
    server_.on_method("flickr.test.echo", [](standin::MethodCall& call) {
      return Reply::flickr_ok(Json{{"echo", call.params}});
    });
  }

  // Chooses between the two send paths; both read the same scripted replies, keyed by method name
  // or by path.
  Result<Json> run(bool method_call) {
    if (method_call) return call_method(client_, session_, "flickr.test.echo", Json::object());
    return server_request(client_, "POST", "/account/consent", Json{{"version", "2026-06-29"}});
  }
};

// One scripted scenario, with the expected result, sends, waits and refreshes given once for each
// send path.
struct Row {
  const char* name;
  std::vector<Reply> replies;  // the scripted answers, in order; then the server's own
  // For call_method, then for server_request: "=" + the answer's compact JSON, or the error.
  std::string method_result;
  size_t method_sends;
  // The waits the loop asked for, in the order it took them.
  std::vector<long> method_waits;
  size_t method_refreshes;
  std::string server_result;
  size_t server_sends;
  std::vector<long> server_waits;
  size_t server_refreshes;
};

// Sends the text exactly as written, with a JSON content type, so malformed or repeated-key bodies
// reach the client unchanged.
Reply j(int status, const char* text) {
  return Reply::bytes(status, text, "application/json");
}

// The echo of an empty param object, as call_method returns it.
const std::string kEcho = R"(={"echo":{},"stat":"ok"})";
const std::string kConsentOk = R"(={"ok":true})";

// The two paths differ. For call_method, a string error field or an exact "fail" stat is a
// failure, and an undecodable body is a "bad response". server_request passes such JSON through,
// and turns a 500 without a string error into request_failed. It retries a 401 or 429 that is not
// JSON, and gives null for an empty or cut body.
std::vector<Row> rows() {
  const Reply r429 = Reply::rate_limited();
  // Worked 429 rows: the waits double as 2, 4, 8, and the fourth 429 gives up. A retry_after of 0
  // or 7 is used as is, 300 is capped at 20, and "5", 2.5 or -3 are ignored. A refresh after a 401
  // does not reset the 429 count, so five sends still give up.
  return {
      {"plain success", {}, kEcho, 1, {}, 0, kConsentOk, 1, {}, 0},
      {"200 with a string error",
       {j(200, R"({"error":"quota"})")},
       "worker error: quota",
       1,
       {},
       0,
       R"(={"error":"quota"})",
       1,
       {},
       0},
      {"500 with plain JSON",
       {j(500, R"({"foo":1})")},
       R"(={"foo":1})",
       1,
       {},
       0,
       "worker error: request_failed",
       1,
       {},
       0},
      {"500 with a string error",
       {j(500, R"({"error":"upstream"})")},
       "worker error: upstream",
       1,
       {},
       0,
       "worker error: upstream",
       1,
       {},
       0},
      {"502 with an HTML page",
       {Reply::html(502)},
       "bad response: error decoding response body",
       1,
       {},
       0,
       "worker error: request_failed",
       1,
       {},
       0},
      {"401 without JSON",
       {Reply::html(401)},
       "bad response: error decoding response body",
       1,
       {},
       0,
       kConsentOk,
       2,
       {},
       1},
      {"401 whose body breaks off before its first byte",
       {j(401, R"({"error":"invalid_token"})").cut(0)},
       "bad response: request or response body error",
       1,
       {},
       0,
       kConsentOk,
       2,
       {},
       1},
      {"401 flickr_reauth_required",
       {Reply::reauth_required()},
       "reauth_required",
       1,
       {},
       0,
       "reauth_required",
       1,
       {},
       0},
      {"401 then a refresh", {Reply::unauthorized()}, kEcho, 2, {}, 1, kConsentOk, 2, {}, 1},
      {"401, refresh, 401",
       {Reply::unauthorized(), Reply::unauthorized()},
       "reauth_required",
       2,
       {},
       1,
       "reauth_required",
       2,
       {},
       1},
      {"four 429s",
       {r429, r429, r429, r429},
       "rate limited by Flickr; gave up after retries",
       4,
       {2, 4, 8},
       0,
       "rate limited by Flickr; gave up after retries",
       4,
       {2, 4, 8},
       0},
      {"three 429s then success",
       {r429, r429, r429},
       kEcho,
       4,
       {2, 4, 8},
       0,
       kConsentOk,
       4,
       {2, 4, 8},
       0},
      {"retry_after 0", {Reply::rate_limited(0)}, kEcho, 2, {0}, 0, kConsentOk, 2, {0}, 0},
      {"retry_after 300 waits 20",
       {Reply::rate_limited(300)},
       kEcho,
       2,
       {20},
       0,
       kConsentOk,
       2,
       {20},
       0},
      {"retry_after 7", {Reply::rate_limited(7)}, kEcho, 2, {7}, 0, kConsentOk, 2, {7}, 0},
      {"retry_after \"5\", 2.5, -3",
       {Reply::rate_limited("5"), Reply::rate_limited(2.5), Reply::rate_limited(-3)},
       kEcho,
       4,
       {2, 4, 8},
       0,
       kConsentOk,
       4,
       {2, 4, 8},
       0},
      {"three 429s, 401 with refresh, 429",
       {r429, r429, r429, Reply::unauthorized(), r429},
       "rate limited by Flickr; gave up after retries",
       5,
       {2, 4, 8},
       1,
       "rate limited by Flickr; gave up after retries",
       5,
       {2, 4, 8},
       1},
      {"429 without JSON",
       {Reply::html(429)},
       "bad response: error decoding response body",
       1,
       {},
       0,
       kConsentOk,
       2,
       {2},
       0},
      {"stat fail with message",
       {j(200, R"({"stat":"fail","code":1,"message":"Photo not found"})")},
       "flickr error: Photo not found",
       1,
       {},
       0,
       R"(={"stat":"fail","code":1,"message":"Photo not found"})",
       1,
       {},
       0},
      {"stat fail without message",
       {j(200, R"({"stat":"fail"})")},
       "flickr error: unknown",
       1,
       {},
       0,
       R"(={"stat":"fail"})",
       1,
       {},
       0},
      {"stat fail with a number message",
       {j(200, R"({"stat":"fail","message":5})")},
       "flickr error: unknown",
       1,
       {},
       0,
       R"(={"stat":"fail","message":5})",
       1,
       {},
       0},
      {"stat fail with an empty message",
       {j(200, R"({"stat":"fail","message":""})")},
       "flickr error: ",
       1,
       {},
       0,
       R"(={"stat":"fail","message":""})",
       1,
       {},
       0},
      {"stat FAIL is no failure",
       {j(200, R"({"stat":"FAIL"})")},
       R"(={"stat":"FAIL"})",
       1,
       {},
       0,
       R"(={"stat":"FAIL"})",
       1,
       {},
       0},
      {"stat 'fail ' is no failure",
       {j(200, R"({"stat":"fail "})")},
       R"(={"stat":"fail "})",
       1,
       {},
       0,
       R"(={"stat":"fail "})",
       1,
       {},
       0},
      {"error null goes on to stat",
       {j(200, R"({"error":null,"stat":"fail","message":"m"})")},
       "flickr error: m",
       1,
       {},
       0,
       R"(={"error":null,"stat":"fail","message":"m"})",
       1,
       {},
       0},
      {"error object is no worker error",
       {j(200, R"({"error":{"a":1}})")},
       R"(={"error":{"a":1}})",
       1,
       {},
       0,
       R"(={"error":{"a":1}})",
       1,
       {},
       0},
      {"500 with a number error",
       {j(500, R"({"error":3})")},
       R"(={"error":3})",
       1,
       {},
       0,
       "worker error: request_failed",
       1,
       {},
       0},
      {"a repeated key is plain JSON: the later value stands",
       {j(200, R"({"stat":"fail","photo":{"id":"1","id":"2"},"stat":"ok"})")},
       R"(={"stat":"ok","photo":{"id":"2"}})",
       1,
       {},
       0,
       R"(={"stat":"ok","photo":{"id":"2"}})",
       1,
       {},
       0},
      {"an array answer", {j(200, "[1,2]")}, "=[1,2]", 1, {}, 0, "=[1,2]", 1, {}, 0},
      {"a bare number", {j(200, "7")}, "=7", 1, {}, 0, "=7", 1, {}, 0},
      {"an empty 204",
       {Reply::bytes(204, "", "text/plain")},
       "bad response: error decoding response body",
       1,
       {},
       0,
       "=null",
       1,
       {},
       0},
      {"a body cut short",
       {Reply::json(Json{{"stat", "ok"}, {"x", std::string(500, 'x')}}).cut(10)},
       "bad response: request or response body error",
       1,
       {},
       0,
       "=null",
       1,
       {},
       0},
  };
}

// Folds success and failure into one comparable string: "=" and the compact JSON, or the error
// text.
std::string outcome(const Result<Json>& r) {
  return r ? "=" + dump_compact(*r) : r.error();
}

// Every row runs once for each path, with scripts, requests and waits cleared and a fresh sign-in,
// so a refresh in one row cannot carry over to the next.
TEST_F(SendLoopTest, EveryRowOfTheLoop) {
  for (const bool method_call : {true, false}) {
    const std::string key = method_call ? "flickr.test.echo" : "/account/consent";
    for (const Row& row : rows()) {
      SCOPED_TRACE(std::string(row.name) + (method_call ? " (call_method)" : " (server_request)"));
      server_.clear_scripts();
      server_.clear_requests();
      waits_.clear();
      sign_in("12345678@N01");
      // The scripted replies are used in order; after them, the server's own handler answers.
      for (const Reply& reply : row.replies)
        server_.script(key, reply);

      const std::string got = outcome(run(method_call));
      EXPECT_EQ(got, method_call ? row.method_result : row.server_result);
      EXPECT_EQ(server_.count(key), method_call ? row.method_sends : row.server_sends);
      EXPECT_EQ(waits_, method_call ? row.method_waits : row.server_waits);
      EXPECT_EQ(server_.count("/auth/refresh"),
                method_call ? row.method_refreshes : row.server_refreshes);
    }
  }
}

// The params are sent in byte order (uppercase "Zeta" before lowercase), followed by the session's
// token and token secret.
TEST_F(SendLoopTest, MethodBodyCarriesSortedStringParamsAndTheCallersTokens) {
  Json params = Json::object();
  params["per_page"] = "500";
  params["extras"] = "url_o";
  params["Zeta"] = "1";
  params["page"] = "2";
  auto answer = call_method(client_, session_, "flickr.test.echo", params);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto sent = server_.requests("/api");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"method":"flickr.test.echo","params":{"Zeta":"1","extras":"url_o","page":"2",)"
            R"("per_page":"500"},"token":"flickr-token-ada","token_secret":"flickr-secret-ada"})");
  // The bearer is the session's access token, and the body is sent as JSON.
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + session_.access_token);
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
}

TEST_F(SendLoopTest, BearerComesFromTheCellBeforeEverySend) {
  // The caller's copy carries a stale access token; the cell's one is sent.
  Session stale = session_;
  stale.access_token = "stale";
  ASSERT_TRUE(call_method(client_, stale, "flickr.test.echo", Json::object()).has_value());
  EXPECT_EQ(server_.requests("/api").at(0).header("authorization"),
            "Bearer " + session_.access_token);

  // Signed out: the send still goes out, its header "Bearer " with the blank, byte for byte as
  // it crosses the wire (an HTTP library's parser would trim the blank away), and the refusal
  // ends the call without a refresh.
  std::string wire;
  // Records the raw request text and answers with a fixed 401 carrying invalid_token.
  standin::RawServer raw([&wire](int fd, const std::string& request) {
    wire = request;
    standin::RawServer::reply(
        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 25\r\n"
        "Connection: close\r\n\r\n{\"error\":\"invalid_token\"}")(fd, request);
  });
  ASSERT_TRUE(raw.start());
  client_.base = raw.base_url();
  // With the session cleared, there is no access token to send.
  client_.session->value.reset();
  EXPECT_EQ(outcome(call_method(client_, session_, "flickr.test.echo", Json::object())),
            "reauth_required");
  // Only one connection is made, so nothing is retried or refreshed.
  EXPECT_EQ(raw.connections(), 1);
  EXPECT_NE(wire.find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << wire;
}

TEST_F(SendLoopTest, RefusalWithoutRefreshTokenSendsNoRefresh) {
  // Without a refresh token, a 401 ends the call with reauth_required.
  client_.session->value->refresh_token.clear();
  server_.script("flickr.test.echo", Reply::unauthorized());
  EXPECT_EQ(outcome(call_method(client_, session_, "flickr.test.echo", Json::object())),
            "reauth_required");
  EXPECT_EQ(server_.count("/auth/refresh"), 0u);
}

TEST_F(SendLoopTest, GetCarriesNoBody) {
  server_.script("/account/consent", j(200, R"({"ok":1})"));
  // The JSON given to a GET is dropped.
  auto answer = server_request(client_, "GET", "/account/consent", Json{{"ignored", true}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto sent = server_.requests("/account/consent");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].body, "");
  // Without a body, there is no content type either.
  EXPECT_EQ(sent[0].header("content-type"), "");
}

TEST(SendLoopFailures, NoAnswerIsANetworkErrorWithoutTokens) {
  // Two ways to get no answer: a port that refuses connections, and a server that closes at once.
  const uint16_t port = standin::refused_port();
  standin::RawServer closing(standin::RawServer::close_at_once());
  ASSERT_TRUE(closing.start());
  for (const std::string& base : {"http://127.0.0.1:" + std::to_string(port), closing.base_url()}) {
    ApiClient client;
    client.base = base;
    client.http = *HttpClient::create();
    client.session = std::make_shared<SessionCell>();
    client.session->value = Session{"tok", "sec", "n", "u", "f", "access-secret", "refresh-secret"};
    const auto copy = *client.session->value;
    // The error names the full URL and nothing else from the request.
    const std::string want = "network error: error sending request for url (" + base + "/api)";
    auto method = call_method(client, copy, "flickr.test.echo", Json::object());
    EXPECT_EQ(outcome(method), want);
    auto server = server_request(client, "POST", "/account/consent", Json::object());
    EXPECT_EQ(outcome(server),
              "network error: error sending request for url (" + base + "/account/consent)");
    // The session's secrets contain "secret", so this shows the text carries none of them.
    EXPECT_EQ(want.find("secret"), std::string::npos);
  }
}

// A server that takes the request and never answers: each request to it ends at the client's
// limit with the no-answer text, well before the production limit of 30 s.
TEST(SendLoopFailures, StalledAnswersEndAtTheRequestLimit) {
  // The default limit is 30 seconds; it is lowered to 300 ms below so each case ends quickly.
  EXPECT_EQ(ApiClient{}.request_timeout, std::chrono::seconds(30));
  standin::RawServer stalled(standin::RawServer::stall());
  ASSERT_TRUE(stalled.start());
  ApiClient client;
  client.base = stalled.base_url();
  client.http = *HttpClient::create();
  client.session = std::make_shared<SessionCell>();
  client.session->value = Session{"tok", "sec", "n", "u", "f", "access", "refresh"};
  client.request_timeout = 300ms;
  const Session copy = *client.session->value;
  struct Case {
    const char* name;
    std::function<std::string()> send;
    std::string path;
  };
  const std::array cases{
      Case{"a method call",
           [&] { return outcome(call_method(client, copy, "flickr.test.echo", Json::object())); },
           "/api"},
      Case{"another server request",
           [&] { return outcome(server_request(client, "POST", "/account/consent", Json{})); },
           "/account/consent"},
      Case{"a token refresh",
           [&] {
             // A refresh uses the same limit and gives the same network error for its path.
             const Status s = refresh_tokens(client);
             return s ? std::string("ok") : s.error();
           },
           "/auth/refresh"},
  };
  for (const auto& [name, send, path] : cases) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send(), "network error: error sending request for url (" + client.base + path + ")");
    const auto took = std::chrono::steady_clock::now() - start;
    // curl keeps its own clock, which can end the transfer a fraction of a millisecond before
    // ours sees the limit pass; what matters is that the wait lasts about the limit.
    EXPECT_GE(took, 250ms);
    // A generous upper bound, so only a request that ignores the limit fails.
    EXPECT_LT(took, 10s);
  }
}

TEST_F(SendLoopTest, RedirectsOfAnHttpsBaseStayOnHttps) {
  // An https base follows redirects only to https; a plain http base follows any redirect.
  EXPECT_EQ(api_redirect_rule("https://api.example"), RedirectRule::HttpsOnly);
  EXPECT_EQ(api_redirect_rule("http://127.0.0.1:1"), RedirectRule::Follow);
}

}  // namespace
}  // namespace tw
