/*
 * Carries out the desktop sign-in and gives each stage's failure a message with that stage's
 * prefix. login opens the loopback listener, posts its callback address to "/auth/request", checks
 * the returned authorisation address and opens it in the browser. It then waits on a detached
 * thread for the verifier, posts it to "/auth/access" and builds a Session from the answer. The
 * session is saved to the secret store and placed in the shared cell under one sign-in lock, and a
 * consent upload may then start without being awaited.
 */
#include "auth/login.hpp"

#include <array>
#include <exception>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "auth/callback_listener.hpp"
#include "flickr/consent_store.hpp"
#include "flickr/consent_upload.hpp"
#include "flickr/session_store.hpp"
#include "platform/http_client.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

// One message for every unreadable answer, whether the text is not a JSON object or its fields
// don't fit the record; read_record's own error is dropped.
constexpr std::string_view kNotDecodable = "error decoding response body";

// The reader captures out by reference, so a spec is only usable while the string it fills is
// alive; each caller keeps its record alive across read_record.
FieldSpec text_field(std::string_view key, bool required, std::string& out) {
  return FieldSpec{key, required, [&out](const Json& v) { return read_string(v, out); }};
}

Result<Json> parse_object(std::string_view text) {
  auto value = parse_strict(text);
  if (!value || !value->is_object()) return fail(std::string(kNotDecodable));
  return value;
}

// What the two sign-in requests give: the body, or the failure behind one of two prefixes.
struct Failure {
  bool no_answer;  // nothing came back, as opposed to a body that could not be read
  std::string text;
};

// Posts body as compact JSON to the API base plus path with the client's time-out. no_answer is
// false only for Body or Decode errors, so the caller prefixes "parse failed"; a missing client or
// any other transport error gives the "failed" prefix instead.
std::expected<std::string, Failure> post_json(const ApiClient& api, std::string_view path,
                                              const Json& body) {
  if (!api.http) return std::unexpected(Failure{true, "no HTTP client"});
  HttpRequest request;
  request.method = "POST";
  request.url = api.base + std::string(path);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = dump_compact(body);
  request.timeout = api.request_timeout;
  request.redirects = api_redirect_rule(api.base);
  auto response = api.http->send(request);
  if (!response) {
    const bool body_failed = response.error().kind == HttpError::Kind::Body ||
                             response.error().kind == HttpError::Kind::Decode;
    return std::unexpected(Failure{!body_failed, response.error().text});
  }
  // The status is not examined: a well-formed answer is taken whatever it is.
  return std::move(response->body);
}

// The sign-in's store write and its install into the cell happen as one step, so that of two
// sign-ins finishing together, or a sign-in and a refresh, the store and the cell end up with
// the same session.
std::mutex& signin_lock(const ApiClient& api) {
  // Clients without a lock of their own all share this one, so their sign-ins still exclude each
  // other.
  static std::mutex fallback;
  return api.signin_lock ? *api.signin_lock : fallback;
}

// The wait for the browser, on a thread of its own: an abandoned sign-in holds only that
// thread, which never keeps the program from ending.
Result<std::string> wait_on_own_thread(Socket listener, const std::string& request_token) {
  // The thread is detached, so it holds its own share of the promise, the moved listener and a
  // copy of the token rather than anything from this frame.
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto result = promise->get_future();
  try {
    std::thread([promise, l = std::move(listener), request_token]() mutable {
      promise->set_value(wait_for_callback(std::move(l), request_token));
    }).detach();
  } catch (const std::exception& e) {
    return fail(std::string("the wait for the browser could not start: ") + e.what());
  }
  // Blocks the signing-in thread until wait_for_callback returns, which has no time-out.
  return result.get();
}

}  // namespace

Result<RequestResp> request_resp_from_json_text(std::string_view text) {
  auto value = parse_object(text);
  if (!value) return fail(value.error());
  RequestResp r;
  const std::array fields{text_field("oauth_token", true, r.oauth_token),
                          text_field("request_secret", true, r.request_secret),
                          text_field("authorize_url", true, r.authorize_url)};
  if (auto read = read_record(*value, "RequestResp", fields, false); !read) {
    return fail(std::string(kNotDecodable));
  }
  return r;
}

Result<AccessResp> access_resp_from_json_text(std::string_view text) {
  auto value = parse_object(text);
  if (!value) return fail(value.error());
  AccessResp r;
  const std::array fields{text_field("token", true, r.token),
                          text_field("token_secret", true, r.token_secret),
                          text_field("user_nsid", true, r.user_nsid),
                          text_field("username", true, r.username),
                          text_field("fullname", false, r.fullname),
                          text_field("access_token", false, r.access_token),
                          text_field("refresh_token", false, r.refresh_token)};
  if (auto read = read_record(*value, "AccessResp", fields, false); !read) {
    return fail(std::string(kNotDecodable));
  }
  return r;
}

Status check_authorize_url(std::string_view url, std::string_view api_base) {
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F)
      return fail("the sign-in address holds blanks or control characters");
  }
  // With no "://" the scheme comes out empty and fails the next test, so colon + 3 below never
  // runs on npos.
  const std::size_t colon = url.find("://");
  const std::string scheme =
      ascii_lower(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  const bool plain_allowed = starts_with_ascii_ci(api_base, "http://");
  if (scheme != "https" && !(scheme == "http" && plain_allowed)) {
    return fail("the sign-in address is not an https address");
  }
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // A bracketed host is kept up to and including ']', so "[::1]:8443" gives "[::1]", while '['
  // without ']' gives an empty host. Otherwise the host ends at the first ':', cutting off a port.
  if (host.starts_with('[')) {
    host = host.substr(0, host.find(']') == std::string_view::npos ? 0 : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty() || host == "[]") return fail("the sign-in address has no host");
  return {};
}

Result<LoginUser> login(const AppHandle& app, AppState& state) {
  auto listener = open_loopback_listener();
  if (!listener) return fail(listener.error());
  auto port = listener_port(*listener);
  if (!port) return fail(port.error());
  // The callback names the port the system gave this listener, so the browser's redirect reaches
  // it.
  const std::string callback = "http://127.0.0.1:" + std::to_string(*port) + "/callback";

  auto requested = post_json(state.api, "/auth/request", Json{{"callback", callback}});
  if (!requested) {
    return fail(
        (requested.error().no_answer ? "request token failed: " : "request token parse failed: ") +
        requested.error().text);
  }
  auto request = request_resp_from_json_text(*requested);
  if (!request) return fail("request token parse failed: " + request.error());

  // The address comes from the server, so it is checked before any browser is asked to open it.
  if (auto safe = check_authorize_url(request->authorize_url, state.api.base); !safe) {
    return fail("could not open browser: " + safe.error());
  }
  if (!app.opener) return fail("could not open browser: no browser is available");
  if (auto opened = app.opener->open_uri(request->authorize_url); !opened) {
    return fail("could not open browser: " + opened.error());
  }

  // The listener moves to the waiting thread, which closes it; from here login owns no socket.
  auto verifier = wait_on_own_thread(std::move(*listener), request->oauth_token);
  if (!verifier) return fail(verifier.error());

  auto granted = post_json(state.api, "/auth/access",
                           Json{{"oauth_token", request->oauth_token},
                                {"oauth_verifier", *verifier},
                                {"request_secret", request->request_secret}});
  if (!granted) {
    return fail(
        (granted.error().no_answer ? "access token failed: " : "access token parse failed: ") +
        granted.error().text);
  }
  auto access = access_resp_from_json_text(*granted);
  if (!access) return fail("access token parse failed: " + access.error());

  Session session{access->token,    access->token_secret, access->user_nsid,    access->username,
                  access->fullname, access->access_token, access->refresh_token};
  const LoginUser user = login_user_from_session(session);
  {
    std::lock_guard guard(signin_lock(state.api));
    // The store check and save happen under the sign-in lock, and the cell is only written after a
    // successful save; otherwise it keeps its previous session.
    if (!state.api.store) return fail("Couldn't access platform secure storage: no secret storage");
    if (auto saved = state.api.store->save_session(session); !saved) return fail(saved.error());
    // The cell's own lock is taken inside the sign-in lock, so readers of the cell never see a
    // half-replaced session.
    std::lock_guard cell(state.session->lock);
    state.session->value = std::move(session);
  }

  if (const Consent consent = load_consent(app); consent.tos_version) {
    // Best effort and unawaited: the upload reports its own failure and never the sign-in's.
    try {
      // api and the version are copied into the thread, because it may outlive this call.
      std::thread([api = state.api, version = *consent.tos_version] {
        upload_consent(api, version);
      }).detach();
    } catch (const std::exception& e) {
      // A thread that cannot start is only logged; the sign-in still returns its user.
      std::cerr << "[consent] best-effort POST /account/consent failed (ignored): " << e.what()
                << "\n";
    }
  }
  return user;
}

}  // namespace tw
