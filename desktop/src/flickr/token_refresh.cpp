#include <chrono>
#include <mutex>

#include "flickr/api_client.hpp"
#include "flickr/session_store.hpp"

namespace tw {
namespace {

class RefreshGuard {
 public:
  explicit RefreshGuard(const ApiClient& client) : lock_(client.refresh_lock.get()) {
    if (lock_ != nullptr) lock_->lock();
  }
  ~RefreshGuard() {
    if (lock_ != nullptr) lock_->unlock();
  }
  RefreshGuard(const RefreshGuard&) = delete;
  RefreshGuard& operator=(const RefreshGuard&) = delete;

 private:
  std::mutex* lock_;
};

struct RefreshResp {
  std::string access_token;
  std::string refresh_token;
};

Result<RefreshResp> read_refresh_resp(std::string_view body) {
  auto parsed = parse_strict(body);
  if (!parsed) return fail("error decoding response body");
  RefreshResp r;
  const std::array<FieldSpec, 2> fields{{
      {"access_token", true, [&r](const Json& v) { return read_string(v, r.access_token); }},
      {"refresh_token", true, [&r](const Json& v) { return read_string(v, r.refresh_token); }},
  }};
  if (!read_record(*parsed, "RefreshResp", fields, /*allow_array=*/false)) {
    return fail("error decoding response body");
  }
  return r;
}

// The exchange itself; the caller holds `refresh_lock`.
Status refresh_locked(const ApiClient& client) {
  std::string sent;
  if (client.session) {
    std::lock_guard guard(client.session->lock);
    if (client.session->value) sent = client.session->value->refresh_token;
  }
  if (sent.empty()) return fail("no refresh token");

  HttpRequest request;
  request.method = "POST";
  request.url = client.base + "/auth/refresh";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = dump_compact(Json{{"refresh_token", sent}});
  request.timeout = client.request_timeout;
  request.redirects = api_redirect_rule(client.base);

  std::optional<HttpResponse> head;
  std::string body;
  bool rejected = false;
  auto response = client.http->stream(
      request,
      [&](const HttpResponse& h) {
        head = h;
        rejected = h.status < 200 || h.status > 299;
        return !rejected;  // a refusal's body is not read
      },
      [&](std::string_view chunk) {
        body.append(chunk);
        return true;
      });
  if (rejected) return fail("refresh rejected");
  if (!response) {
    if (!head) return fail("network error: " + response.error().text);
    return fail("bad refresh response: request or response body error");
  }
  auto answer = read_refresh_resp(body);
  if (!answer) return fail("bad refresh response: " + answer.error());

  // The sign-in lock first, as the sign-in takes it: a refresh landing between a sign-in's
  // store write and its install would otherwise save the outgoing session over the new one.
  std::unique_lock<std::mutex> signin;
  if (client.signin_lock) signin = std::unique_lock(*client.signin_lock);
  std::lock_guard guard(client.session->lock);
  auto& cell = client.session->value;
  // Only the session whose refresh token went out takes the answer: after a sign-out (and
  // perhaps another member's sign-in) the new pair belongs to nobody here.
  if (cell && cell->refresh_token == sent) {
    cell->access_token = answer->access_token;
    cell->refresh_token = answer->refresh_token;
    if (client.store) static_cast<void>(client.store->save_session(*cell));
  }
  return {};
}

}  // namespace

Status refresh_tokens(const ApiClient& client) {
  RefreshGuard guard(client);
  return refresh_locked(client);
}

Status refresh_unless_renewed(const ApiClient& client, std::string_view sent_access_token) {
  RefreshGuard guard(client);
  if (bearer_token(client) != sent_access_token) return {};
  return refresh_locked(client);
}

}  // namespace tw
