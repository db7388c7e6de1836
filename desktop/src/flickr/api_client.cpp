/*
 * Sends every request to the API server through one loop that handles authorisation, a single
 * token refresh and rate-limit waits. call_method posts the method name, the sorted parameters and
 * the session's token pair to "/api"; server_request sends a body only for methods other than GET.
 * Each pass of send_loop reads the access token afresh from the session cell, so a resend after a
 * refresh carries the new token. The Answering mode decides whether an unreadable body fails at
 * once, and whether the answer's fields or the HTTP status decide the outcome.
 */
#include "flickr/api_client.hpp"

#include <algorithm>
#include <thread>

#include "platform/text.hpp"

namespace tw {
namespace {

// A 429 is retried while the send count is at most this, so there are four sends at most; sends
// after a 401 refresh count too.
constexpr unsigned kMaxRateLimitedSends = 3;
constexpr uint64_t kLongestWaitSeconds = 20;

enum class Answering {
  Method,  // a Flickr method: unreadable bodies fail, "error" and "stat" are read
  Server,  // any other request: unreadable bodies read as null, the status decides
};

std::string_view text_member(const Json& answer, const char* key) {
  if (!answer.is_object()) return {};
  auto it = answer.find(key);
  if (it == answer.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

bool has_text_member(const Json& answer, const char* key) {
  if (!answer.is_object()) return false;
  auto it = answer.find(key);
  return it != answer.end() && it->is_string();
}

// The wait after a 429: "retry_after" when it is a non-negative integer, else 2^send.
std::chrono::seconds rate_limit_wait(const Json& answer, unsigned sends) {
  // Without a usable "retry_after", sends 1, 2 and 3 wait 2, 4 and 8 seconds. Every wait is capped
  // at 20, so a "retry_after" of 60 waits 20.
  uint64_t wait = uint64_t{1} << sends;
  if (answer.is_object()) {
    auto it = answer.find("retry_after");
    if (it != answer.end()) {
      if (it->is_number_unsigned()) {
        wait = it->get<uint64_t>();
      } else if (it->is_number_integer() && it->get<int64_t>() >= 0) {
        wait = static_cast<uint64_t>(it->get<int64_t>());
      }
    }
  }
  return std::chrono::seconds(std::min(wait, kLongestWaitSeconds));
}

// Flickr wants the parameters with their keys in ascending byte order.
Json sorted_params(const Json& params) {
  // A non-object gives an empty parameter object rather than an error.
  if (!params.is_object()) return Json::object();
  std::vector<std::string> keys;
  for (auto it = params.begin(); it != params.end(); ++it)
    keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const auto& k : keys)
    out[k] = params.at(k);
  return out;
}

Result<Json> send_loop(const ApiClient& client, std::string_view http_method,
                       const std::string& url, const std::optional<std::string>& body,
                       Answering answering) {
  unsigned sends = 0;
  bool refreshed = false;
  while (true) {
    ++sends;
    const std::string token = bearer_token(client);

    HttpRequest request;
    request.method = std::string(http_method);
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + token}};
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json");
      request.body = body;
    }
    request.timeout = client.request_timeout;
    request.redirects = api_redirect_rule(client.base);

    std::optional<HttpResponse> head;
    std::string text;
    auto response = client.http->stream(
        request,
        [&head](const HttpResponse& h) {
          head = h;
          return true;
        },
        [&text](std::string_view chunk) {
          text.append(chunk);
          return true;
        });
    // Only a failure before any head arrived is a network error; a body failure after the head is
    // handled below, by mode.
    if (!response && !head) return fail("network error: " + response.error().text);

    const int status = head->status;
    Json answer;  // null unless the body is JSON
    if (!response) {
      if (answering == Answering::Method) {
        return fail("bad response: request or response body error");
      }
    } else if (auto parsed = parse_json(text)) {  // plain JSON: a repeated key is no fault
      answer = std::move(*parsed);
    } else if (answering == Answering::Method) {
      return fail("bad response: error decoding response body");
    }

    if (status == 401) {
      // The server's own reauth signal ends the call without trying a refresh.
      if (text_member(answer, "error") == "flickr_reauth_required" &&
          has_text_member(answer, "error")) {
        return fail("reauth_required");
      }
      // Only one refresh per call: a 401 after refreshing means the new token was refused too.
      if (refreshed) return fail("reauth_required");
      refreshed = true;
      // Passes the token this send used, so a refresh already done by another call is not
      // repeated.
      if (!refresh_unless_renewed(client, token)) return fail("reauth_required");
      continue;
    }
    if (status == 429) {
      if (sends > kMaxRateLimitedSends) {
        return fail("rate limited by Flickr; gave up after retries");
      }
      auto wait = rate_limit_wait(answer, sends);
      // Without an injected sleep, the calling thread itself blocks for the wait.
      if (client.sleep) {
        client.sleep(wait);
      } else {
        std::this_thread::sleep_for(wait);
      }
      continue;
    }

    // In method mode the status is never checked. A body with "error" or with "stat" "fail" fails,
    // and any other parsed body is the answer, even with a 500 status.
    if (answering == Answering::Method) {
      if (has_text_member(answer, "error")) {
        return fail("worker error: " + std::string(text_member(answer, "error")));
      }
      if (text_member(answer, "stat") == "fail") {
        return fail("flickr error: " + (has_text_member(answer, "message")
                                            ? std::string(text_member(answer, "message"))
                                            : std::string("unknown")));
      }
      return answer;
    }
    // In server mode only the status decides; a 2xx answer is null when the body was not JSON or
    // was not fully read.
    if (status < 200 || status > 299) {
      return fail("worker error: " + (has_text_member(answer, "error")
                                          ? std::string(text_member(answer, "error"))
                                          : std::string("request_failed")));
    }
    return answer;
  }
}

}  // namespace

RedirectRule api_redirect_rule(std::string_view base) {
  return redirect_rule_for_base(base);
}

std::string bearer_token(const ApiClient& client) {
  if (!client.session) return {};
  std::lock_guard guard(client.session->lock);
  return client.session->value ? client.session->value->access_token : std::string();
}

Result<Json> call_method(const ApiClient& client, const Session& session, std::string_view method,
                         const Json& params) {
  Json body = Json::object();
  body["method"] = std::string(method);
  body["params"] = sorted_params(params);
  // The Flickr token pair travels in the body, separate from the bearer token in the header.
  body["token"] = session.token;
  body["token_secret"] = session.token_secret;
  return send_loop(client, "POST", client.base + "/api", dump_compact(body), Answering::Method);
}

Result<Json> server_request(const ApiClient& client, std::string_view http_method,
                            std::string_view path, const Json& body) {
  std::optional<std::string> text;
  // A GET carries no body, so send_loop adds no Content-Type header.
  if (http_method != "GET") text = dump_compact(body);
  return send_loop(client, http_method, client.base + std::string(path), text, Answering::Server);
}

}  // namespace tw
