// The shared HTTP client against real loopback servers: its failure texts, redirects, time-outs
// and the request it puts on the wire.
#include "platform/http_client.hpp"

#include <gtest/gtest.h>

#include <array>

#include "standin/raw_server.hpp"
#include "standin/server.hpp"

namespace tw {
namespace {

using standin::RawServer;
using standin::Reply;
using namespace std::chrono_literals;

// Returns the created client; a failed creation is recorded as a test failure.
std::shared_ptr<HttpClient> make_client(HttpClientOptions options = {}) {
  auto client = HttpClient::create(options);
  EXPECT_TRUE(client.has_value());
  return *client;
}

// A request with only its URL set, so every other field keeps the request's defaults.
HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

// What one streamed request produced: its final result, every body chunk joined, and how often the
// head callback ran.
struct Collected {
  HttpResult<HttpResponse> result;
  std::string body;
  int heads = 0;
};

Collected stream_all(HttpClient& client, const HttpRequest& request) {
  // The result starts as an Aborted error and is overwritten by whatever stream returns.
  Collected c{std::unexpected(HttpError{HttpError::Kind::Aborted, ""}), {}, 0};
  // Both callbacks return true, so the stream runs until the response ends or fails.
  c.result = client.stream(
      request,
      [&](const HttpResponse&) {
        ++c.heads;
        return true;
      },
      [&](std::string_view chunk) {
        c.body.append(chunk);
        return true;
      });
  return c;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Each test gets a freshly started server; the client uses default options.
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  std::string url(std::string_view path) const { return server_.base_url() + std::string(path); }

  standin::Server server_;
  std::shared_ptr<HttpClient> client_ = make_client();
};

TEST(HttpClientFailures, LoopbackFailuresGiveTheClientsTexts) {
  const uint16_t refused = standin::refused_port();
  RawServer closing(RawServer::close_at_once());
  // Content-Length promises 10 bytes but only "abc" is sent before the connection closes.
  RawServer short_body(RawServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"));
  RawServer half_head(RawServer::reply("HTTP/1.1 200 OK\r\nContent-Len"));
  // A 401 head that promises 50 bytes of body and sends none.
  RawServer head_only(RawServer::reply("HTTP/1.1 401 Unauthorized\r\nContent-Length: 50\r\n\r\n"));
  ASSERT_TRUE(closing.start());
  ASSERT_TRUE(short_body.start());
  ASSERT_TRUE(half_head.start());
  ASSERT_TRUE(head_only.start());

  struct Case {
    std::string url;
    HttpError::Kind kind;
    std::string text;
    HttpError::Kind stream_kind;
    std::string stream_text;
    // Body failures come after the head, so the head callback runs once there and never for the
    // other cases.
    int heads = 0;  // how often the stream's caller is given the head
  };
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(refused) + "/api";
  // Connection and head failures give the same Send text from send and stream. A failing body
  // gives Body from send but Decode from stream. Bad addresses are Builder errors, with the URL in
  // the text only for the ftp scheme.
  const std::array cases{
      Case{refused_url, HttpError::Kind::Send,
           "error sending request for url (" + refused_url + ")", HttpError::Kind::Send,
           "error sending request for url (" + refused_url + ")"},
      Case{closing.base_url() + "/x", HttpError::Kind::Send,
           "error sending request for url (" + closing.base_url() + "/x)", HttpError::Kind::Send,
           "error sending request for url (" + closing.base_url() + "/x)"},
      Case{half_head.base_url() + "/x", HttpError::Kind::Send,
           "error sending request for url (" + half_head.base_url() + "/x)", HttpError::Kind::Send,
           "error sending request for url (" + half_head.base_url() + "/x)"},
      Case{short_body.base_url() + "/x", HttpError::Kind::Body, "request or response body error",
           HttpError::Kind::Decode, "error decoding response body", 1},
      Case{head_only.base_url() + "/x", HttpError::Kind::Body, "request or response body error",
           HttpError::Kind::Decode, "error decoding response body", 1},
      Case{"not an address", HttpError::Kind::Builder, "builder error", HttpError::Kind::Builder,
           "builder error"},
      Case{"ftp://example.org/file", HttpError::Kind::Builder,
           "builder error for url (ftp://example.org/file)", HttpError::Kind::Builder,
           "builder error for url (ftp://example.org/file)"},
  };
  auto client = make_client();
  for (const auto& [url, kind, text, stream_kind, stream_text, heads] : cases) {
    auto sent = client->send(get(url));
    ASSERT_FALSE(sent.has_value()) << url;
    EXPECT_EQ(sent.error().kind, kind) << url;
    EXPECT_EQ(sent.error().text, text) << url;
    auto streamed = stream_all(*client, get(url));
    ASSERT_FALSE(streamed.result.has_value()) << url;
    EXPECT_EQ(streamed.result.error().kind, stream_kind) << url;
    EXPECT_EQ(streamed.result.error().text, stream_text) << url;
    EXPECT_EQ(streamed.heads, heads) << url;
  }
}

TEST_F(HttpClientTest, BodyCutByTheServerIsABodyError) {
  server_.on_get("/cut", [](const standin::GetCall&) {
    // 5000 bytes are promised and the connection is cut after 1000, so stream must deliver exactly
    // those 1000 bytes before failing.
    return Reply::bytes(200, std::string(5000, 'x'), "image/jpeg").cut(1000);
  });
  auto sent = client_->send(get(url("/cut")));
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().text, "request or response body error");
  auto streamed = stream_all(*client_, get(url("/cut")));
  ASSERT_FALSE(streamed.result.has_value());
  EXPECT_EQ(streamed.result.error().text, "error decoding response body");
  EXPECT_EQ(streamed.heads, 1);
  EXPECT_EQ(streamed.body, std::string(1000, 'x'));
}

TEST_F(HttpClientTest, FollowsTenRedirectsButNotEleven) {
  // /hop/N redirects to /hop/N+1 until N reaches 20.
  server_.on_get(R"(/hop/(\d+))", [](const standin::GetCall& call) {
    int n = std::stoi(call.matches[1]);
    if (n >= 20) return Reply::bytes(200, "arrived", "text/plain");
    return Reply::redirect(302, "/hop/" + std::to_string(n + 1));
  });
  // /hop/10 reaches /hop/20 in ten redirects, which are still followed.
  auto ten = client_->send(get(url("/hop/10")));
  ASSERT_TRUE(ten.has_value()) << ten.error().text;
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_EQ(ten->final_url, url("/hop/20"));

  // From /hop/9 it takes eleven; the error names /hop/19, whose reply carried the eleventh
  // redirect.
  auto eleven = client_->send(get(url("/hop/9")));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().kind, HttpError::Kind::Redirect);
  EXPECT_EQ(eleven.error().text, "error following redirect for url (" + url("/hop/19") + ")");
}

TEST_F(HttpClientTest, RedirectRulesDecideWhatIsFollowed) {
  server_.on_get("/to-http", [this](const standin::GetCall&) {
    return Reply::redirect(302, server_.base_url() + "/landing");
  });
  server_.on_get("/landing",
                 [](const standin::GetCall&) { return Reply::bytes(200, "landed", "text/plain"); });
  // Under HttpsOnly, the redirect to a plain http address is refused as a Redirect error.
  HttpRequest https_only = get(url("/to-http"));
  https_only.redirects = RedirectRule::HttpsOnly;
  auto refused = client_->send(https_only);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Redirect);
  // rfind from position 0 checks that the text starts with the given words.
  EXPECT_EQ(refused.error().text.rfind("error following redirect for url (", 0), 0u);

  HttpRequest none = get(url("/to-http"));
  // Under None, the 302 itself is handed back as the response.
  none.redirects = RedirectRule::None;
  auto stopped = client_->send(none);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->status, 302);

  auto followed = client_->send(get(url("/to-http")));
  ASSERT_TRUE(followed.has_value());
  EXPECT_EQ(followed->body, "landed");
  // /landing must have been reached exactly once, only by the default request that follows
  // redirects.
  EXPECT_EQ(server_.count("/landing"), 1u);
}

TEST(HttpClientStatus, StatusErrorTextsUseThePhraseRules) {
  struct Case {
    std::string status_line;
    std::optional<std::string> text;  // with "{url}" for the address
  };
  // A missing phrase is filled with the standard one, or "<unknown status code>" for 599. Quotes,
  // tabs, backslashes, control bytes and non-ASCII bytes are escaped, and a server's own phrase
  // for 499 is kept. 2xx and 3xx codes give no text.
  const std::array cases{
      Case{"HTTP/1.1 404 Not Found", "HTTP status client error (404 Not Found) for url ({url})"},
      Case{"HTTP/1.1 404 ", "HTTP status client error (404 Not Found) for url ({url})"},
      Case{"HTTP/1.1 404", "HTTP status client error (404 Not Found) for url ({url})"},
      Case{"HTTP/1.1 410 Long \"gone\"\t\\ \x01\xc3\xa9",
           "HTTP status client error (410 Long \\\"gone\\\"\\t\\\\ \\x01\\xc3\\xa9) for url "
           "({url})"},
      Case{"HTTP/1.1 503 Service Unavailable",
           "HTTP status server error (503 Service Unavailable) for url ({url})"},
      Case{"HTTP/1.1 599", "HTTP status server error (599 <unknown status code>) for url ({url})"},
      Case{"HTTP/1.1 499 Client Closed",
           "HTTP status client error (499 Client Closed) for url ({url})"},
      Case{"HTTP/1.1 204 No Content", std::nullopt},
      Case{"HTTP/1.1 304 Not Modified", std::nullopt},
  };
  auto client = make_client();
  for (const auto& [status_line, text] : cases) {
    // Content-Length 0 makes each reply complete, so send succeeds and only the status is judged.
    RawServer raw(RawServer::reply(status_line + "\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(raw.start());
    const std::string address = raw.base_url() + "/photo.jpg";
    auto response = client->send(get(address));
    ASSERT_TRUE(response.has_value()) << status_line << ": " << response.error().text;
    auto got = http_status_error_text(*response);
    if (!text) {
      EXPECT_FALSE(got.has_value()) << status_line;
      continue;
    }
    std::string want = *text;
    // 5 is the length of "{url}".
    want.replace(want.find("{url}"), 5, address);
    EXPECT_EQ(got.value_or("<none>"), want) << status_line;
  }
}

TEST_F(HttpClientTest, PutsAPlainRequestOnTheWireAndReusesConnections) {
  HttpRequest post;
  post.method = "POST";
  post.url = url("/auth/request");
  post.headers = {{"Content-Type", "application/json"}};
  // A body of just over 2 MiB is sent twice, to check how a large POST reaches the server.
  post.body = R"({"callback":")" + std::string(2 * 1024 * 1024, 'a') + R"("})";
  auto first = client_->send(post);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  EXPECT_EQ(first->status, 200);
  auto second = client_->send(post);
  ASSERT_TRUE(second.has_value());

  auto seen = server_.requests("/auth/request");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, *post.body);
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  // No Expect or Accept-Encoding header may be sent; only the request's own headers go out.
  EXPECT_EQ(seen[0].header("expect"), "");
  EXPECT_EQ(seen[0].header("accept-encoding"), "");
  // The same client-side port on both requests means the second one reused the first connection.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port)
      << "the second request opened a new connection";
}

TEST_F(HttpClientTest, StreamHandsOverHeadThenChunksAndCanStop) {
  server_.on_get("/slow", [](const standin::GetCall&) {
    // Sends the 4000 bytes slowly in pieces of 1000, so the body arrives in several chunks.
    return Reply::bytes(200, std::string(4000, 'y'), "video/mp4").trickle(1000, 20ms);
  });
  int heads = 0;
  size_t chunks = 0;
  int status_seen = 0;
  auto stopped = client_->stream(
      get(url("/slow")),
      [&](const HttpResponse& head) {
        ++heads;
        status_seen = head.status;
        return true;
      },
      [&](std::string_view) {
        EXPECT_EQ(heads, 1);
        // Returns false on the second chunk, which stops the stream with an Aborted error after
        // exactly two chunks.
        return ++chunks < 2;
      });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, HttpError::Kind::Aborted);
  EXPECT_EQ(status_seen, 200);
  EXPECT_EQ(chunks, 2u);

  // A 404 is not an error for stream: the head comes once and the result carries the status.
  auto empty = stream_all(*client_, get(url("/nothing-here")));
  ASSERT_TRUE(empty.result.has_value());
  EXPECT_EQ(empty.result->status, 404);
  EXPECT_EQ(empty.heads, 1);
}

TEST_F(HttpClientTest, TimeOutsBeforeTheHeadAreSendErrorsAndInTheBodyBodyErrors) {
  // A client with a 300 ms limit in its options. The head that is 1.5 s late fails as a send
  // error, and the body stalling 1.5 s between pieces fails as a body error.
  auto quick = make_client(HttpClientOptions{30s, 300ms, 10});
  server_.on_get("/late-head", [](const standin::GetCall&) {
    return Reply::bytes(200, "late", "text/plain").after(1500ms);
  });
  server_.on_get("/stalling-body", [](const standin::GetCall&) {
    return Reply::bytes(200, std::string(3000, 'z'), "text/plain").trickle(1000, 1500ms);
  });
  auto late = quick->send(get(url("/late-head")));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().text, "error sending request for url (" + url("/late-head") + ")");
  auto stalled = quick->send(get(url("/stalling-body")));
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error().text, "request or response body error");

  // The per-request limit covers the whole exchange.
  HttpRequest limited = get(url("/late-head"));
  // Here the default client gets a 300 ms limit on this request alone, and the late head fails the
  // same way.
  limited.timeout = 300ms;
  auto over = client_->send(limited);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text, "error sending request for url (" + url("/late-head") + ")");
}

}  // namespace
}  // namespace tw
