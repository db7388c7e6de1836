#include "standin/server.hpp"

#include <httplib.h>

#include <regex>

#include "platform/text.hpp"

namespace tw::standin {

// ---- recorded requests ----

std::string RecordedRequest::header(std::string_view name) const {
  // record_of stores names in lower case, so lowering `name` makes the lookup case-insensitive;
  // with repeated headers the first one wins.
  const std::string wanted = ascii_lower(name);
  for (const auto& [k, v] : headers) {
    if (k == wanted) return v;
  }
  return {};
}

Json RecordedRequest::json() const {
  auto parsed = parse_strict(body);
  // A body that does not parse gives a null Json, which is why callers test is_object.
  return parsed ? *parsed : Json();
}

std::string RecordedRequest::flickr_method() const {
  if (path != "/api") return {};
  return json_str(json(), "/method");
}

// Scans the raw query pair by pair and takes the first pair whose undecoded name matches exactly.
// For "a=1&b", both "b" and an absent "c" give "". The value is URL-decoded with '+' turned into a
// space.
std::string RecordedRequest::query_param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos
                 ? std::string()
                 : httplib::detail::decode_url(std::string(pair.substr(eq + 1)), true);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

std::string MethodCall::param(std::string_view key) const {
  return params.is_object() ? json_str(params, "/" + std::string(key)) : std::string();
}

// ---- replies ----

Reply Reply::json(const Json& body, int status) {
  Reply r;
  r.status = status;
  r.body = dump_compact(body);
  return r;
}

Reply Reply::bytes(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::html(int status, std::string body) {
  return bytes(status, std::move(body), "text/html; charset=utf-8");
}

Reply Reply::flickr_ok(Json payload) {
  // A payload that is not an object is replaced by an empty one so that "stat" can be set; any
  // "stat" already in the payload is overwritten.
  if (!payload.is_object()) payload = Json::object();
  payload["stat"] = "ok";
  return json(payload);
}

Reply Reply::flickr_fail(int code, std::string message) {
  return json(Json{{"stat", "fail"}, {"code", code}, {"message", std::move(message)}});
}

Reply Reply::error(int status, std::string error) {
  return json(Json{{"error", std::move(error)}}, status);
}

Reply Reply::unauthorized() {
  return error(401, "invalid_token");
}

Reply Reply::reauth_required() {
  return error(401, "flickr_reauth_required");
}

Reply Reply::rate_limited(std::optional<Json> retry_after) {
  Json body{{"error", "rate_limited"}};
  if (retry_after) body["retry_after"] = *retry_after;
  return json(body, 429);
}

Reply Reply::redirect(int status, std::string location) {
  Reply r = bytes(status, "", "text/plain");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

Reply Reply::pass() {
  Reply r;
  r.pass_through = true;
  return r;
}

// ---- the server ----

namespace {

RecordedRequest record_of(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  size_t q = req.target.find('?');
  // req.path already lacks the query, so the raw text after '?' is taken from the target.
  if (q != std::string::npos) r.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) {
    // httplib adds the peer's address as headers of its own; they were never sent.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") {
      continue;
    }
    r.headers.emplace_back(ascii_lower(k), v);
  }
  r.body = req.body;
  r.remote_port = req.remote_port;
  return r;
}

void write_reply(const Reply& r, httplib::Response& res) {
  if (r.delay.count() > 0) std::this_thread::sleep_for(r.delay);
  res.status = r.status;
  for (const auto& [k, v] : r.headers)
    res.set_header(k, v);
  // The plain case sends the whole body at once with its Content-Length.
  if (!r.cut_after && r.chunk_size == 0) {
    res.set_content(r.body, r.content_type);
    return;
  }
  // Copied into a shared_ptr because the provider runs after write_reply has returned.
  auto body = std::make_shared<std::string>(r.body);
  // Content-Length announces the full body while only `limit` bytes go out. A 10-byte body cut
  // after 5 sends 5 bytes, and a cut past the end is clamped to the size.
  const size_t limit = r.cut_after ? std::min(*r.cut_after, body->size()) : body->size();
  const bool cut = r.cut_after.has_value();
  const size_t piece = r.chunk_size;
  const auto pause = r.chunk_delay;
  res.set_content_provider(
      body->size(), r.content_type,
      [body, limit, cut, piece, pause](size_t offset, size_t length, httplib::DataSink& sink) {
        // Without a cut, limit equals the size and httplib stops asking at the end; with a cut,
        // false aborts the connection.
        if (offset >= limit) return !cut;  // false closes the connection mid-body
        size_t n = std::min(length, limit - offset);
        if (piece > 0) n = std::min(n, piece);
        // The pause comes between pieces only, never before the first.
        if (offset > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
        return sink.write(body->data() + offset, n);
      });
}

}  // namespace

Server::Server(SampleData data)
    : data_(std::move(data)), http_(std::make_unique<httplib::Server>()) {
  install_builtin_routes();
  install_catalogue_methods(*this);
  install_backup_methods(*this);
}

Server::~Server() {
  stop();
}

void Server::install_builtin_routes() {
  // Idle keep-alive connections hold a worker each; keep plenty and let idle ones go soon.
  http_->new_task_queue = [] { return new httplib::ThreadPool(48); };
  http_->set_keep_alive_timeout(2);
  // Head and body go out in separate writes; without this each answer can wait for a delayed
  // acknowledgement.
  http_->set_tcp_nodelay(true);
  http_->set_payload_max_length(64 * 1024 * 1024);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    write_reply(dispatch(record_of(req)), res);
  };
  // ".*" matches any path, so each of these verbs reaches dispatch.
  http_->Get(".*", handler);
  http_->Post(".*", handler);
  http_->Put(".*", handler);
  http_->Patch(".*", handler);
  http_->Delete(".*", handler);
}

Status Server::start(uint16_t port) {
  int bound = 0;
  if (port == 0) {
    // bind_to_any_port returns the chosen port, or a negative value on failure.
    bound = http_->bind_to_any_port("127.0.0.1");
  } else {
    bound = http_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (bound <= 0) return fail("stand-in: cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = static_cast<uint16_t>(bound);
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  // Waiting until httplib is running means a request sent right after start finds the server
  // listening.
  while (!http_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

void Server::stop() {
  // Holds are released first so that handlers waiting in them return; otherwise stop and join
  // would wait on them.
  if (holds_) holds_->release_all();
  if (thread_.joinable()) {
    http_->stop();
    thread_.join();
  }
}

std::string Server::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void Server::on_method(std::string name, MethodHandler handler) {
  std::lock_guard guard(lock_);
  methods_[std::move(name)] = std::move(handler);
}

void Server::on_get(std::string pattern, GetHandler handler) {
  std::lock_guard guard(lock_);
  // A route with the same pattern is replaced. A new pattern is inserted at the front, so the
  // latest registration wins when several patterns match a path.
  std::erase_if(routes_, [&](const Route& r) { return r.pattern == pattern; });
  routes_.insert(routes_.begin(), Route{std::move(pattern), std::move(handler)});
}

void Server::script(const std::string& key, Reply reply, int times) {
  std::lock_guard guard(lock_);
  // Each copy answers one request; entries are taken in the order they were queued.
  for (int i = 0; i < times; ++i)
    scripts_[key].push_back(Entry{reply, nullptr});
}

void Server::script(const std::string& key, ScriptFn fn, int times) {
  std::lock_guard guard(lock_);
  for (int i = 0; i < times; ++i)
    scripts_[key].push_back(Entry{Reply{}, fn});
}

void Server::clear_scripts() {
  std::lock_guard guard(lock_);
  scripts_.clear();
}

std::vector<RecordedRequest> Server::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::vector<RecordedRequest> Server::requests(std::string_view key) const {
  std::vector<RecordedRequest> out;
  // requests() copies the log under the lock, so the filter runs unlocked. Only a non-empty key is
  // compared with flickr_method, which is "" for every request that is not "/api".
  for (auto& r : requests()) {
    if (r.path == key || (!key.empty() && r.flickr_method() == key)) out.push_back(std::move(r));
  }
  return out;
}

size_t Server::count(std::string_view key) const {
  return requests(key).size();
}

void Server::clear_requests() {
  std::lock_guard guard(lock_);
  requests_.clear();
}

Grant Server::grant_for(std::string_view nsid) {
  Grant g;
  if (const Member* m = data_.member(nsid)) {
    // An unknown nsid still gets a grant, holding only the nsid and the fresh bearer pair.
    g = Grant{m->token, m->token_secret, m->nsid, m->username, m->realname, "", ""};
  } else {
    g.user_nsid = std::string(nsid);
  }
  std::lock_guard guard(lock_);
  // serial_ is shared with request tokens, so every issued token number differs: a request token
  // issued as 1 makes the next grant "access-2".
  ++serial_;
  g.access_token = "access-" + std::to_string(serial_);
  g.refresh_token = "refresh-" + std::to_string(serial_);
  access_tokens_[g.access_token] = g.user_nsid;
  refresh_tokens_[g.refresh_token] = g.user_nsid;
  return g;
}

void Server::expire_access_tokens() {
  std::lock_guard guard(lock_);
  // Refresh tokens are left in place, so a client can still refresh after this.
  access_tokens_.clear();
}

bool Server::access_token_valid(std::string_view access_token) const {
  std::lock_guard guard(lock_);
  return access_tokens_.contains(std::string(access_token));
}

std::optional<Reply> Server::take_script(const std::string& key, const RecordedRequest& request) {
  Entry entry;
  {
    std::lock_guard guard(lock_);
    auto it = scripts_.find(key);
    if (it == scripts_.end() || it->second.empty()) return std::nullopt;
    // The entry is popped under the lock, but fn runs outside it: lock_ is not recursive, and a
    // script function that calls requests() would otherwise deadlock.
    entry = std::move(it->second.front());
    it->second.pop_front();
  }
  if (entry.fn) return entry.fn(request);
  return entry.reply;
}

Reply Server::dispatch(const RecordedRequest& request) {
  {
    std::lock_guard guard(lock_);
    // Logged before holds and scripts, so scripted and refused requests appear in the log too.
    requests_.push_back(request);
  }
  const std::string method = request.flickr_method();
  // Waits here before any reply is chosen, so a held request is not answered until it is released.
  if (holds_) holds_->pass({request.path, method});
  std::optional<Reply> scripted = take_script(request.path, request);
  // The method script is tried only when no path script was found, so one request consumes at most
  // one entry.
  if (!scripted && !method.empty()) scripted = take_script(method, request);
  if (scripted && !scripted->pass_through) return *scripted;
  // A pass-through entry contributes only its delay; its status and body are ignored.
  if (scripted && scripted->delay.count() > 0) std::this_thread::sleep_for(scripted->delay);

  if (request.method == "GET") return handle_get(request);
  if (request.method == "POST") {
    if (request.path == "/api") return handle_api(request);
    if (request.path == "/auth/request") return handle_auth_request(request);
    if (request.path == "/auth/access") return handle_auth_access(request);
    if (request.path == "/auth/refresh") return handle_auth_refresh(request);
    if (request.path == "/account/consent") return handle_consent(request);
  }
  // PUT, PATCH, DELETE and unknown POST paths all end here.
  return Reply::error(404, "not_found");
}

std::optional<Reply> Server::check_bearer(const RecordedRequest& request) {
  std::string auth = request.header("authorization");
  // "Bearer " is 7 characters and is matched with case.
  if (!auth.starts_with("Bearer ") || !access_token_valid(auth.substr(7))) {
    return Reply::unauthorized();
  }
  return std::nullopt;
}

Reply Server::handle_api(const RecordedRequest& request) {
  if (auto refused = check_bearer(request)) return *refused;
  Json body = request.json();
  if (!body.is_object()) return Reply::error(400, "bad_request");
  // Aggregate order: request, method, params, token, token_secret, caller, data, server. A
  // "params" value that is not an object becomes an empty object.
  MethodCall call{
      request,
      json_str(body, "/method"),
      body.contains("params") && body["params"].is_object() ? body["params"] : Json::object(),
      json_str(body, "/token"),
      json_str(body, "/token_secret"),
      nullptr,
      data_,
      *this};
  call.caller = data_.member_by_token(call.token);
  if (call.caller == nullptr || call.caller->token_secret != call.token_secret) {
    // Code 98 covers both an unknown Flickr token and a secret that does not match it.
    return Reply::flickr_fail(98, "Invalid auth token");
  }
  MethodHandler handler;
  {
    std::lock_guard guard(lock_);
    auto it = methods_.find(call.method);
    // The handler is copied out so that it runs unlocked and may itself register methods or
    // scripts.
    if (it != methods_.end()) handler = it->second;
  }
  if (!handler) return Reply::flickr_fail(112, "Method \"" + call.method + "\" not found");
  return handler(call);
}

Reply Server::handle_auth_request(const RecordedRequest& request) {
  std::string callback = json_str(request.json(), "/callback");
  if (callback.empty()) return Reply::error(400, "missing_callback");
  std::string token, secret;
  {
    std::lock_guard guard(lock_);
    ++serial_;
    token = "request-token-" + std::to_string(serial_);
    secret = "request-secret-" + std::to_string(serial_);
    // The verifier is stored here and checked later by the access exchange; the callback is used
    // by the authorize redirect.
    pending_auth_[token] = PendingAuth{secret, callback, "verifier-" + std::to_string(serial_)};
  }
  return Reply::json(
      Json{{"oauth_token", token},
           {"request_secret", secret},
           {"authorize_url", base_url() + "/services/oauth/authorize?oauth_token=" + token}});
}

Reply Server::handle_authorize(const RecordedRequest& request) {
  std::string token = request.query_param("oauth_token");
  std::string target;
  {
    std::lock_guard guard(lock_);
    auto it = pending_auth_.find(token);
    if (it == pending_auth_.end())
      return Reply::html(400, "<html><body>Unknown request token</body></html>");
    target =
        it->second.callback + "?oauth_token=" + token + "&oauth_verifier=" + it->second.verifier;
  }
  return Reply::redirect(302, target);
}

Json grant_json(const Grant& g) {
  return Json{{"token", g.token},
              {"token_secret", g.token_secret},
              {"user_nsid", g.user_nsid},
              {"username", g.username},
              {"fullname", g.fullname},
              {"access_token", g.access_token},
              {"refresh_token", g.refresh_token}};
}

Reply Server::handle_auth_access(const RecordedRequest& request) {
  Json body = request.json();
  std::string token = json_str(body, "/oauth_token");
  {
    std::lock_guard guard(lock_);
    auto it = pending_auth_.find(token);
    if (it == pending_auth_.end() || it->second.verifier != json_str(body, "/oauth_verifier") ||
        it->second.request_secret != json_str(body, "/request_secret")) {
      return Reply::error(401, "invalid_verifier");
    }
    // Erased on success, so each request token can be exchanged only once.
    pending_auth_.erase(it);
  }
  if (data_.members.empty()) return Reply::error(500, "no_members");
  // The modulo wraps an out-of-range index: signing_in 3 with two members picks members[1].
  Grant g = grant_for(data_.members[data_.signing_in % data_.members.size()].nsid);
  return Reply::json(grant_json(g));
}

Reply Server::handle_auth_refresh(const RecordedRequest& request) {
  std::string refresh = json_str(request.json(), "/refresh_token");
  std::string nsid;
  {
    std::lock_guard guard(lock_);
    auto it = refresh_tokens_.find(refresh);
    if (refresh.empty() || it == refresh_tokens_.end()) {
      return Reply::error(401, "invalid_refresh_token");
    }
    nsid = it->second;
    // Erased before the new grant is made, so a replayed refresh token gets 401.
    refresh_tokens_.erase(it);  // single use
  }
  Grant g = grant_for(nsid);
  return Reply::json(Json{{"access_token", g.access_token}, {"refresh_token", g.refresh_token}});
}

Reply Server::handle_consent(const RecordedRequest& request) {
  if (auto refused = check_bearer(request)) return *refused;
  if (!request.json().is_object()) return Reply::error(400, "bad_request");
  return Reply::json(Json{{"ok", true}});
}

Reply Server::handle_get(const RecordedRequest& request) {
  if (request.path == "/services/oauth/authorize") return handle_authorize(request);
  std::vector<Route> routes;
  {
    std::lock_guard guard(lock_);
    // Routes are copied so that handlers run unlocked and may call on_get.
    routes = routes_;
  }
  for (const Route& route : routes) {
    std::smatch m;
    // Compiled again for each route on every request; regex_match needs the pattern to cover the
    // whole path.
    const std::regex re(route.pattern);
    if (std::regex_match(request.path, m, re)) {
      GetCall call{request, {}, data_, *this};
      // m[0] is the whole path, and captured groups follow in order.
      for (const auto& group : m)
        call.matches.push_back(group.str());
      return route.handler(call);
    }
  }
  return Reply::html(404, "<html><body>Not Found</body></html>");
}

}  // namespace tw::standin
