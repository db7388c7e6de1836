/*
 * Tests the loopback OAuth callback listener by opening a listener, blocking on the callback in a
 * second thread, and playing a raw request into its port through the test browser helper. Only the
 * first connection is read. The verifier is taken only when that request targets /callback with
 * the expected token, and then the fixed reply is sent. The port is closed on success and failure
 * alike. Further tests pin the exact reply bytes and page content, and check that the socket is
 * bound to the loopback address.
 */
#include "auth/callback_listener.hpp"

#include <netinet/in.h>

#include <array>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "loopback_browser.hpp"

namespace tw {
namespace {

using namespace std::string_literals;

using test::browse;
using test::port_is_free;

// Outcome of one exchange: what wait_for_callback returned, what the browser got back (empty when
// nothing was answered), and the port, kept so the caller can check it was released.
struct Exchange {
  Result<std::string> result;
  std::string browser_got;
  uint16_t port;
};

// Opens a listener, hands it to an async task blocked in wait_for_callback, then sends the request
// from this thread. waiting.get() joins the task, so the listener is done before the Exchange is
// returned. The default token "T" matches every case below.
Exchange run_exchange(std::string_view request, const std::string& token = "T") {
  auto listener = open_loopback_listener();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and need a
  // void return type.
  EXPECT_TRUE(listener) << listener.error();
  const uint16_t port = *listener_port(*listener);
  // The port is read before the move, since the task owns the listener from here on.
  auto waiting = std::async(std::launch::async, [&, l = std::move(*listener)]() mutable {
    return wait_for_callback(std::move(l), token);
  });
  std::string got = browse(port, request);
  return {waiting.get(), std::move(got), port};
}

// The single error text expected whenever no verifier is taken, whatever the reason.
const std::string kNoVerifier = "no oauth_verifier in callback";

// Builds a full request head: the request line ended by `end` (CR LF by default, "\n" for the
// bare-LF case), then Host and Accept headers and the blank line.
std::string line(std::string_view target, std::string_view end = "\r\n") {
  return "GET "s + std::string(target) + " HTTP/1.1" + std::string(end) +
         "Host: 127.0.0.1\r\nAccept: text/html\r\n\r\n";
}

TEST(CallbackListener, TakesTheVerifierOnlyFromAQualifyingFirstRequest) {
  // Sent after a complete request, to show that bytes past the 4096-byte limit do not matter once
  // the verifier came within it.
  const std::string long_tail(5000, 'h');
  struct Case {
    std::string_view name;
    std::string request;
    std::optional<std::string> verifier;
  };
  // Worked cases: in "pieces around", empty and valueless pieces are skipped. In "first verifier
  // piece decides", an empty first verifier fails even though a later one is valid. In "verifier
  // cut at 4096 bytes", the prefix plus the v's fill exactly 4096 bytes, so "LOST" is never read
  // and the verifier is the v's alone.
  const std::array cases{
      Case{"plain", line("/callback?oauth_token=T&oauth_verifier=V"), "V"},
      Case{"pieces reversed", line("/callback?oauth_verifier=V&oauth_token=T"), "V"},
      Case{"pieces around", line("/callback?a=1&&oauth_verifier=V&b&oauth_token=T&c=3"), "V"},
      Case{"LF line ends", line("/callback?oauth_token=T&oauth_verifier=V", "\n"), "V"},
      Case{"no line end", "GET /callback?oauth_token=T&oauth_verifier=V", "V"},
      Case{"other method", "POST /callback?oauth_token=T&oauth_verifier=V HTTP/1.1\r\n\r\n", "V"},
      Case{"tabs and runs of blanks",
           "GET \t /callback?oauth_token=T&oauth_verifier=V\t\tHTTP/1.1\r\n", "V"},
      Case{"unicode spaces split",
           "GET\xC2\xA0/callback?oauth_token=T&oauth_verifier=V\xE3\x80\x80HTTP/1.1\r\n", "V"},
      Case{"percent escape kept", line("/callback?oauth_token=T&oauth_verifier=a%2Bb+c"),
           "a%2Bb+c"},
      Case{"query ends at second ?", line("/callback?oauth_token=T&oauth_verifier=V?x=1"), "V"},
      Case{"first verifier piece decides",
           line("/callback?oauth_token=T&oauth_verifier=&oauth_verifier=V"), std::nullopt},
      Case{"first token piece decides",
           line("/callback?oauth_token=X&oauth_token=T&oauth_verifier=V"), std::nullopt},
      Case{"wrong token", line("/callback?oauth_token=T2&oauth_verifier=V"), std::nullopt},
      Case{"no token", line("/callback?oauth_verifier=V"), std::nullopt},
      Case{"token after second ?", line("/callback?oauth_verifier=V?oauth_token=T"), std::nullopt},
      Case{"favicon", line("/favicon.ico"), std::nullopt},
      Case{"trailing slash", line("/callback/?oauth_token=T&oauth_verifier=V"), std::nullopt},
      Case{"no query", line("/callback"), std::nullopt},
      Case{"method only", "GET\r\n\r\n", std::nullopt},
      Case{"connection closed without a request", "", std::nullopt},
      Case{"request line cut before the verifier", "GET /callback?oauth_token=T&oauth_ver",
           std::nullopt},
      Case{"invalid UTF-8 replaced", line("/callback?oauth_token=T&oauth_verifier=V\xFF"),
           "V\xEF\xBF\xBD"},
      Case{"invalid UTF-8 in the token", line("/callback?oauth_token=T\xFF&oauth_verifier=V"),
           std::nullopt},
      Case{"verifier within 4096 bytes",
           line("/callback?oauth_token=T&oauth_verifier=V") + long_tail, "V"},
      Case{"verifier beyond 4096 bytes",
           "GET /callback?oauth_token=T&pad=" + std::string(4100, 'p') + "&oauth_verifier=V",
           std::nullopt},
      Case{"verifier cut at 4096 bytes",
           "GET /callback?oauth_token=T&oauth_verifier=" +
               std::string(
                   4096 - std::string_view("GET /callback?oauth_token=T&oauth_verifier=").size(),
                   'v') +
               "LOST HTTP/1.1\r\n",
           std::string(
               4096 - std::string_view("GET /callback?oauth_token=T&oauth_verifier=").size(), 'v')},
  };
  for (const auto& [name, request, verifier] : cases) {
    SCOPED_TRACE(name);
    const Exchange ex = run_exchange(request);
    // A taken verifier must come with the full reply; a refused request gets no answer at all.
    if (verifier) {
      ASSERT_TRUE(ex.result) << ex.result.error();
      EXPECT_EQ(*ex.result, *verifier);
      EXPECT_EQ(ex.browser_got, callback_reply());
    } else {
      ASSERT_FALSE(ex.result);
      EXPECT_EQ(ex.result.error(), kNoVerifier);
      EXPECT_EQ(ex.browser_got, "");
    }
    // The listener is closed on every path: nothing answers on the port any more.
    EXPECT_TRUE(port_is_free(ex.port));
  }
}

TEST(CallbackListener, ALaterRequestIsNeverSeen) {
  auto listener = open_loopback_listener();
  ASSERT_TRUE(listener);
  const uint16_t port = *listener_port(*listener);
  auto waiting = std::async(std::launch::async, [l = std::move(*listener)]() mutable {
    return wait_for_callback(std::move(l), "T");
  });
  // The first connection, asking for the icon, consumes the listener and ends the wait with the
  // error.
  EXPECT_EQ(browse(port, line("/favicon.ico")), "");
  const auto result = waiting.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNoVerifier);
  // "connect failed" is what browse gives when nothing listens on the port any more.
  EXPECT_EQ(browse(port, line("/callback?oauth_token=T&oauth_verifier=V")), "connect failed");
}

TEST(CallbackListener, ReplyIsTheFourLinesAndThePage) {
  const std::string& page = confirmation_page();
  // The head is built from the page's size, so Content-Length must equal the page's byte count, CR
  // LFs included.
  const std::string expected_head =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(page.size()) +
      "\r\n"
      "Connection: close\r\n"
      "\r\n";
  EXPECT_EQ(callback_reply(), expected_head + page);

  // Every line of the page ends in CR LF, and nothing follows the last one.
  ASSERT_TRUE(page.ends_with("</html>\r\n"));
  // Visits each LF. at > 0 keeps page[at - 1] in range.
  for (std::size_t at = page.find('\n'); at != std::string::npos; at = page.find('\n', at + 1)) {
    ASSERT_GT(at, 0u);
    EXPECT_EQ(page[at - 1], '\r') << "bare LF at byte " << at;
  }
  for (std::string_view part : {
           "<meta charset=\"utf-8\">",
           "content=\"width=device-width, initial-scale=1\"",
           "<title>Tarnwick \xE2\x80\x94 Connected</title>",
           "src=\"data:image/svg+xml;base64,",
           "<h1>You're all set.</h1>",
           "Tarnwick is now connected to your Flickr account. You can close this tab and head "
           "back to the app \xE2\x80\x94 your photosets are waiting.",
           "d=\"m5 12 5 5L20 6\"",
           "Authorized via ",
       }) {
    // Each piece must appear verbatim; the search is a plain substring search.
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // Nothing in it sends the member's browser to another host.
  for (std::string_view outside : {"<link", "http:", "https:", "url("})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

TEST(CallbackListener, ListensOnLoopbackOnly) {
  auto listener = open_loopback_listener();
  ASSERT_TRUE(listener);
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // getsockname reads back the bound address; a nonzero port means one was assigned when the
  // listener was opened.
  ASSERT_EQ(::getsockname(listener->fd(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_NE(ntohs(addr.sin_port), 0);
}

}  // namespace
}  // namespace tw
