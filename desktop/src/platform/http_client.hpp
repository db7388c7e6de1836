// The one HTTP client of the process (libcurl behind a share handle: connections, DNS and TLS
// sessions are reused between requests and threads).
//
// Settings of the client: connect time-out 30 s, read time-out 60 s (no byte for 60 s), no
// overall time-out, at most 10 redirects, http and https only, certificates checked, no
// automatic decompression, no "Expect: 100-continue". A request may add its own limit for the
// whole exchange.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace tw {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

enum class RedirectRule {
  Follow = 0,     // follow http and https redirects (media downloads)
  HttpsOnly = 1,  // follow only to https (requests that carry tokens)
  None = 2,       // do not follow
  HttpOrHttps = Follow,
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;
  // Limit for the whole exchange; zero means none.
  std::chrono::milliseconds timeout{0};
  RedirectRule redirects = RedirectRule::Follow;
};

struct HttpResponse {
  int status = 0;
  std::string reason;     // the status line's phrase as the server sent it
  std::string final_url;  // after redirects
  HttpHeaders headers;    // of the final response, names in lower case
  std::string body;       // empty when streamed
};

// Why a request failed, with the client's one-line description.
struct HttpError {
  enum class Kind {
    Builder,   // the request could not be built (bad address or option): "builder error"
    Send,      // nothing, or no complete head, received: "error sending request for url (…)"
    Redirect,  // a redirect could not be followed: "error following redirect for url (…)"
    Body,      // the body could not be read completely: "request or response body error"
    Decode,    // a streamed body broke off: "error decoding response body"
    Aborted,   // the caller's head or chunk handler stopped the transfer: "aborted"
  };
  Kind kind;
  std::string text;
};

template <typename T>
using HttpResult = std::expected<T, HttpError>;

// The client's fixed settings; tests may shorten the time-outs.
struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds read_timeout{60'000};  // longest stretch without a byte
  long max_redirects = 10;
};

class HttpClient {
 public:
  // Builds the client; libcurl's own error text when it cannot be set up.
  static Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options = {});
  virtual ~HttpClient() = default;

  // Sends the request and reads the whole body.
  virtual HttpResult<HttpResponse> send(const HttpRequest& request) = 0;

  // Sends the request and hands the body to `on_chunk` as it arrives. `on_head` sees the final
  // status and headers before the first chunk (also for an empty body); returning false from
  // either stops the transfer with Kind::Aborted. A body that breaks off gives Kind::Decode.
  virtual HttpResult<HttpResponse> stream(
      const HttpRequest& request, const std::function<bool(const HttpResponse&)>& on_head,
      const std::function<bool(std::string_view)>& on_chunk) = 0;
};

// The rule for requests to one of the project's own servers: redirects stay on https, and
// follow http too only where the server's base address is itself http (a stand-in on loopback).
RedirectRule redirect_rule_for_base(std::string_view base);

// The reason phrase for a status code as the HTTP registry names it ("Not Found"), or "" when
// the code has none.
std::string_view canonical_reason(int status);

// The phrase of a response's status as the client's texts give it: the phrase the server sent
// (escaped) when it differs from the standard one, the standard one otherwise, and
// "<unknown status code>" when the code has none.
std::string status_phrase(const HttpResponse& response);

// For a status of 400 to 599: "HTTP status client error (404 Not Found) for url (…)" or
// "HTTP status server error (…) for url (…)", with the phrase the server sent (escaped) when it
// differs from the standard one, the standard one otherwise, "<unknown status code>" when the
// code has none; the address is the response's final address. Nothing for other statuses.
std::optional<std::string> http_status_error_text(const HttpResponse& response);

}  // namespace tw
