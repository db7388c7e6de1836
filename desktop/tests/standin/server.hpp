// The stand-in for the Tarnwick API server and Flickr's hosts, on 127.0.0.1 (cpp-httplib).
//
// It plays "/auth/request", "/auth/access", "/auth/refresh", "/api" (dispatched by the Flickr
// "method" of the body to the handlers registered with on_method) and "/account/consent", plus
// the GET routes registered with on_get (authorize page, media files, images). Every request is
// recorded. Replies can be scripted per path or per Flickr method; scripted replies are used
// before the built-in handling (so a scripted 401 comes before the bearer check).
//
//   standin::Server server;                       // SampleData::small()
//   server.start();
//   server.on_method("flickr.photos.getSizes", [](standin::MethodCall& call) {
//     return standin::Reply::flickr_ok({{"sizes", ...}});
//   });
//   server.on_get(R"(/media/(\d+)\.jpg)", [](const standin::GetCall& call) {
//     return standin::Reply::bytes(200, "...", "image/jpeg");
//   });
//   server.script("flickr.photos.getInfo", standin::Reply::rate_limited(3));
//   server.script("/auth/refresh", standin::Reply::pass().after(std::chrono::seconds(1)));
//   server.hold_with(holds);  holds->hold("flickr.photos.getInfo");   // answered once released
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/result.hpp"
#include "standin/holds.hpp"
#include "standin/sample_data.hpp"

namespace httplib {
class Server;
}

namespace tw::standin {

using Headers = std::vector<std::pair<std::string, std::string>>;  // names in lower case

struct RecordedRequest {
  std::string method;  // "GET", "POST"
  std::string path;    // without the query
  std::string query;   // "" or the text after '?'
  Headers headers;
  std::string body;     // raw bytes as received
  int remote_port = 0;  // the client's port: equal ports mean a reused connection

  std::string header(std::string_view name) const;  // "" when absent; name in any case
  Json json() const;                                // the body parsed, null when not JSON
  std::string flickr_method() const;                // the body's "method" for "/api", else ""
  std::string query_param(std::string_view name) const;
};

// One answer. Built by the helpers below and adjusted with the chainable setters.
struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  Headers headers;
  std::chrono::milliseconds delay{0};  // before anything is sent
  // Sends the full Content-Length but closes after this many body bytes.
  std::optional<size_t> cut_after;
  // Sends the body in pieces of `chunk_size` bytes with `chunk_delay` between them.
  size_t chunk_size = 0;
  std::chrono::milliseconds chunk_delay{0};
  // A scripted entry that only adds its delay and then lets the normal handling answer.
  bool pass_through = false;

  static Reply json(const Json& body, int status = 200);
  static Reply bytes(int status, std::string body, std::string content_type);
  static Reply html(int status, std::string body = "<html><body>Bad gateway</body></html>");
  static Reply flickr_ok(Json payload);  // payload plus "stat": "ok"
  static Reply flickr_fail(int code, std::string message);
  static Reply error(int status, std::string error);  // {"error": error}
  static Reply unauthorized();                        // 401 {"error": "invalid_token"}
  static Reply reauth_required();                     // 401 {"error": "flickr_reauth_required"}
  // 429 {"error": "rate_limited"} plus "retry_after" when given (any JSON: 3, "5", 2.5, -3).
  static Reply rate_limited(std::optional<Json> retry_after = std::nullopt);
  static Reply redirect(int status, std::string location);
  static Reply pass();

  Reply& after(std::chrono::milliseconds d) & {
    delay = d;
    return *this;
  }
  Reply&& after(std::chrono::milliseconds d) && {
    delay = d;
    return std::move(*this);
  }
  Reply&& cut(size_t bytes_sent) && {
    cut_after = bytes_sent;
    return std::move(*this);
  }
  Reply&& trickle(size_t size, std::chrono::milliseconds pause) && {
    chunk_size = size;
    chunk_delay = pause;
    return std::move(*this);
  }
  Reply&& header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
};

// The server's own bearer pair and the member it belongs to.
struct Grant {
  std::string token;         // Flickr's OAuth token of the member
  std::string token_secret;  // and its secret
  std::string user_nsid;
  std::string username;
  std::string fullname;
  std::string access_token;   // the server's bearer token
  std::string refresh_token;  // the server's refresh token
};

// A grant as the access exchange answers it.
Json grant_json(const Grant& g);

class Server;

// One Flickr method call reaching "/api" after the bearer check.
struct MethodCall {
  const RecordedRequest& request;
  std::string method;
  Json params;  // the "params" object (empty object when absent)
  std::string token;
  std::string token_secret;
  const Member* caller;  // the member whose Flickr token came, or nullptr
  const SampleData& data;
  Server& server;

  // The parameter as text ("" when absent or not a string).
  std::string param(std::string_view key) const;
};

struct GetCall {
  const RecordedRequest& request;
  std::vector<std::string> matches;  // regex groups of the route pattern; [0] is the whole path
  const SampleData& data;
  Server& server;
};

using MethodHandler = std::function<Reply(MethodCall&)>;
using GetHandler = std::function<Reply(const GetCall&)>;
using ScriptFn = std::function<Reply(const RecordedRequest&)>;

class Server {
 public:
  explicit Server(SampleData data = SampleData::small());
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:`port` (0: any free port) and serves on threads of its own.
  Status start(uint16_t port = 0);
  void stop();
  uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  // Handlers; register before or after start. A later registration replaces an earlier one.
  void on_method(std::string name, MethodHandler handler);
  // `pattern` is an ECMAScript regex matched against the whole path.
  void on_get(std::string pattern, GetHandler handler);

  // Queues `times` scripted replies for a path ("/auth/refresh", "/api") or a Flickr method
  // ("flickr.photos.getInfo"). Path scripts come before method scripts.
  void script(const std::string& key, Reply reply, int times = 1);
  void script(const std::string& key, ScriptFn fn, int times = 1);
  void clear_scripts();

  // Every request waits at `holds` for its path and its Flickr method (set before start).
  // Stopping lets whatever waits there go.
  void hold_with(std::shared_ptr<Holds> holds) { holds_ = std::move(holds); }

  // Every request so far, oldest first; or those for one path or Flickr method.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view key) const;
  size_t count(std::string_view key) const;
  void clear_requests();

  // Tokens. Issued pairs are valid until expired; refresh tokens work once.
  Grant grant_for(std::string_view nsid);  // a fresh pair for a member of the data
  void expire_access_tokens();             // every access token issued so far now gets 401
  bool access_token_valid(std::string_view access_token) const;

  const SampleData& data() const { return data_; }
  SampleData& mutable_data() { return data_; }  // change only while no request is served

 private:
  struct Entry {
    Reply reply;
    ScriptFn fn;
  };
  struct Route {
    std::string pattern;
    GetHandler handler;
  };

  Reply dispatch(const RecordedRequest& request);
  std::optional<Reply> take_script(const std::string& key, const RecordedRequest& request);
  Reply handle_api(const RecordedRequest& request);
  Reply handle_auth_request(const RecordedRequest& request);
  Reply handle_auth_access(const RecordedRequest& request);
  Reply handle_auth_refresh(const RecordedRequest& request);
  Reply handle_consent(const RecordedRequest& request);
  Reply handle_get(const RecordedRequest& request);
  Reply handle_authorize(const RecordedRequest& request);
  std::optional<Reply> check_bearer(const RecordedRequest& request);
  void install_builtin_routes();

  SampleData data_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::shared_ptr<Holds> holds_;

  mutable std::mutex lock_;  // guards everything below
  std::vector<RecordedRequest> requests_;
  std::map<std::string, std::deque<Entry>> scripts_;
  std::map<std::string, MethodHandler> methods_;
  std::vector<Route> routes_;
  std::map<std::string, std::string> access_tokens_;   // valid access token -> nsid
  std::map<std::string, std::string> refresh_tokens_;  // unused refresh token -> nsid
  struct PendingAuth {
    std::string request_secret;
    std::string callback;
    std::string verifier;
  };
  std::map<std::string, PendingAuth> pending_auth_;  // request token -> its sign-in
  uint64_t serial_ = 0;
};

// Installers of the Flickr methods and GET routes, each in its own file.
void install_catalogue_methods(Server& server);
void install_backup_methods(Server& server);

}  // namespace tw::standin
