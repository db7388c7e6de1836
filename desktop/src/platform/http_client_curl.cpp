// The process's HTTP client on libcurl.
//
// Connections are kept by a small pool of easy handles (each keeps its own connection cache, and
// a handle goes back to the pool after every request, so later requests reuse its connections);
// DNS answers and TLS sessions live in one share handle guarded by a lock per kind of data.
// libcurl does not support one connection cache shared by concurrent threads, hence the pool.
#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/http_client.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

// Base texts of the error kinds. The send and redirect texts get " for url (…)" appended through
// with_url; the body and decode texts are used as they stand.
constexpr std::string_view kSendError = "error sending request";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kBodyError = "request or response body error";
constexpr std::string_view kDecodeError = "error decoding response body";
// At most this many handles, and so connection caches, stay pooled between requests; release
// cleans up any handle beyond it.
constexpr size_t kMaxIdleHandles = 16;

std::string with_url(std::string_view kind, std::string_view url) {
  std::string text(kind);
  text += " for url (";
  text += url;
  text += ")";
  return text;
}

// Owns one libcurl URL handle for a scope and frees it at exit; curl_url can fail to allocate, so
// callers check u before use.
struct UrlHandle {
  CURLU* u = curl_url();
  ~UrlHandle() { curl_url_cleanup(u); }
};

// Any failure or absent part gives an empty string, so callers cannot tell a missing part from an
// empty one.
std::string url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || out == nullptr) return {};
  std::string text(out);
  curl_free(out);
  return text;
}

// The address as error texts and responses show it: scheme lower case, default port dropped,
// an empty path written as "/".
std::string display_url(const std::string& url) {
  // Accepting unsupported schemes lets any well-formed address be normalised; a parse failure or
  // an empty result falls back to the text as given, so error texts always show some address.
  UrlHandle h;
  if (h.u == nullptr ||
      curl_url_set(h.u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return url;
  }
  std::string text = url_part(h.u, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  return text.empty() ? url : text;
}

// A request address the client can use, or the builder error that refuses it.
std::expected<std::string, HttpError> check_url(const std::string& url) {
  UrlHandle h;
  if (h.u == nullptr ||
      curl_url_set(h.u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::unexpected(HttpError{HttpError::Kind::Builder, "builder error"});
  }
  std::string shown = url_part(h.u, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  std::string scheme = ascii_lower(url_part(h.u, CURLUPART_SCHEME));
  if ((scheme != "http" && scheme != "https") || url_part(h.u, CURLUPART_HOST).empty()) {
    return std::unexpected(HttpError{HttpError::Kind::Builder, with_url("builder error", shown)});
  }
  return shown;
}

// Drops every trailing CR and LF, so "\r\n" and a bare "\n" both end a line.
std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  return line;
}

// Strips only spaces and tabs from both ends.
std::string_view trim_blanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
    v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
    v.remove_suffix(1);
  return v;
}

// One request in flight: what the callbacks learn and decide.
struct Transfer {
  CURL* easy = nullptr;
  // True unless the rule is None; on_header_line uses it to treat a 3xx head with a Location as an
  // intermediate one.
  bool follow = false;
  // The caller's handlers, borrowed for one perform; on_head is null for send.
  const std::function<bool(const HttpResponse&)>* on_head = nullptr;
  const std::function<bool(std::string_view)>* on_chunk = nullptr;

  HttpResponse head;          // the response being received (reset at each status line)
  bool has_location = false;  // the current head names a Location
  bool head_final = false;    // the head of the response that the caller gets is complete
  // Set on the first deliver_head, whether or not the caller accepted the head.
  bool head_delivered = false;
  // Set when a handler returned false; perform reports Aborted on it before looking at libcurl's
  // code.
  bool aborted_by_caller = false;
  bool read_timed_out = false;

  // Copied from the client's options in perform.
  std::chrono::milliseconds read_timeout{0};
  // Moved forward by touch from the header, body and upload callbacks, and by on_progress until
  // the connection is made.
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();

  void touch() { last_byte = std::chrono::steady_clock::now(); }

  // Hands the final head to the caller once; false when the caller stops the transfer.
  bool deliver_head() {
    // Later calls return true without running the handler again; after a refusal, perform relies
    // on aborted_by_caller instead.
    if (head_delivered) return true;
    head_delivered = true;
    // The address is read at delivery, after any redirects, and normalised as in error texts; when
    // libcurl gives none, final_url stays empty.
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
      head.final_url = display_url(effective);
    }
    // A null pointer or an empty std::function both count as accepting the head.
    if (on_head != nullptr && *on_head && !(*on_head)(head)) {
      aborted_by_caller = true;
      return false;
    }
    return true;
  }
};

// Called once per header line, line end included, for every response along a chain of redirects or
// 1xx answers; returning n lets the transfer go on.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->touch();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found": a new response begins (after a redirect or a 1xx).
    t->head = HttpResponse{};
    t->has_location = false;
    t->head_final = false;
    std::string_view rest = trim_line_end(line);
    // "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found"; "HTTP/2 200" has no second
    // space, so the reason stays empty. Digits stop at the first non-digit, and none gives status
    // 0.
    size_t sp = rest.find(' ');
    if (sp != std::string_view::npos) {
      rest.remove_prefix(sp + 1);
      size_t sp2 = rest.find(' ');
      std::string_view code = rest.substr(0, sp2);
      int status = 0;
      for (char c : code) {
        if (c < '0' || c > '9') break;
        status = status * 10 + (c - '0');
      }
      t->head.status = status;
      if (sp2 != std::string_view::npos) t->head.reason = std::string(rest.substr(sp2 + 1));
    }
    return n;
  }
  // A blank line ends the current head.
  std::string_view content = trim_line_end(line);
  if (content.empty()) {
    const int status = t->head.status;
    if (status >= 100 && status < 200) return n;  // an interim answer; the real one follows
    // A 3xx with a Location, while following, is a hop: the next status line starts over. A 3xx
    // without a Location, or with following off, is the final head.
    if (t->follow && status >= 300 && status < 400 && t->has_location) return n;
    t->head_final = true;
    return n;
  }
  size_t colon = content.find(':');
  // A line without a colon is skipped.
  if (colon == std::string_view::npos) return n;
  // Names are trimmed and lower-cased; repeated names are kept in order as separate entries.
  std::string name = ascii_lower(trim_blanks(content.substr(0, colon)));
  std::string value(trim_blanks(content.substr(colon + 1)));
  if (name == "location") t->has_location = true;
  t->head.headers.emplace_back(std::move(name), std::move(value));
  return n;
}

// The first body bytes deliver the head before any chunk. Returning 0 instead of n makes libcurl
// stop with a write error, which perform reports as Aborted through aborted_by_caller.
size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->touch();
  if (!t->deliver_head()) return 0;
  // Zero-length calls are not passed on to the chunk handler.
  if (n > 0 && t->on_chunk != nullptr && !(*t->on_chunk)(std::string_view(data, n))) {
    t->aborted_by_caller = true;
    return 0;
  }
  return n;
}

// Stops a transfer that has gone without a byte for longer than the read time-out. Until the
// connection is made only the connect time-out applies.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  static_cast<void>(dlnow);
  static_cast<void>(ulnow);
  curl_off_t pretransfer = 0;
  // The pre-transfer time stays zero until the request is about to go out, so while connecting
  // last_byte keeps moving and only the connect time-out counts.
  curl_easy_getinfo(t->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  auto now = std::chrono::steady_clock::now();
  if (pretransfer == 0) {
    t->last_byte = now;
    return 0;
  }
  // With 60 000 ms, a call 60 001 ms after the last touch returns 1 and libcurl aborts; perform
  // then reports Body or Decode when a head was complete, Send otherwise.
  if (now - t->last_byte > t->read_timeout) {
    t->read_timed_out = true;
    return 1;
  }
  return 0;
}

// Upload progress counts as activity for the read time-out.
struct UploadSource {
  std::string_view data;
  size_t pos = 0;
  Transfer* transfer = nullptr;
};

size_t on_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* src = static_cast<UploadSource*>(user);
  size_t room = size * count;
  // Copies min(left, room) bytes: a 10-byte body into room 4 gives 4, 4, 2, then 0, which ends the
  // upload.
  size_t left = src->data.size() - src->pos;
  size_t n = left < room ? left : room;
  std::copy_n(src->data.data() + src->pos, n, buffer);
  src->pos += n;
  src->transfer->touch();
  return n;
}

// One mutex per kind of shared data, indexed by its curl_lock_data value.
struct ShareLocks {
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

// The access mode is ignored: shared and exclusive requests take the same mutex.
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<ShareLocks*>(user)->locks[static_cast<size_t>(data)].lock();
}

void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<ShareLocks*>(user)->locks[static_cast<size_t>(data)].unlock();
}

// Appends lines to a libcurl header list and frees it at scope exit.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  // On a failed append the old list is kept, so the destructor still frees everything built so
  // far.
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(HttpClientOptions options, CURLSH* share, std::unique_ptr<ShareLocks> locks)
      : options_(options), share_(share), locks_(std::move(locks)) {}

  // Idle handles are cleaned before the share handle they used, and locks_ outlives this body, so
  // the share callbacks still find their mutexes during cleanup.
  ~CurlHttpClient() override {
    for (CURL* h : idle_)
      curl_easy_cleanup(h);
    curl_share_cleanup(share_);
  }

  HttpResult<HttpResponse> send(const HttpRequest& request) override {
    std::string body;
    // The collector is the chunk handler and no head handler is given; the body is moved into the
    // response only on success, so a failure drops any partial body.
    std::function<bool(std::string_view)> collect = [&body](std::string_view chunk) {
      body.append(chunk);
      return true;
    };
    auto result = perform(request, nullptr, &collect, /*streaming=*/false);
    if (result) result->body = std::move(body);
    return result;
  }

  HttpResult<HttpResponse> stream(const HttpRequest& request,
                                  const std::function<bool(const HttpResponse&)>& on_head,
                                  const std::function<bool(std::string_view)>& on_chunk) override {
    return perform(request, &on_head, &on_chunk, /*streaming=*/true);
  }

 private:
  // Takes the most recently released handle first, reusing the freshest connection cache;
  // otherwise a new handle, which may be null, is made outside the lock.
  CURL* acquire() {
    {
      std::lock_guard guard(idle_lock_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* h) {
    // Runs before the pool lock is taken, so other threads are not held up by the reset.
    curl_easy_reset(h);  // keeps the handle's live connections for the next request
    std::lock_guard guard(idle_lock_);
    if (idle_.size() < kMaxIdleHandles) {
      idle_.push_back(h);
    } else {
      curl_easy_cleanup(h);
    }
  }

  HttpResult<HttpResponse> perform(const HttpRequest& request,
                                   const std::function<bool(const HttpResponse&)>* on_head,
                                   const std::function<bool(std::string_view)>* on_chunk,
                                   bool streaming) {
    // The address is checked first, so a refused request never takes a handle.
    auto url = check_url(request.url);
    if (!url) return std::unexpected(url.error());

    CURL* easy = acquire();
    if (easy == nullptr)
      return std::unexpected(HttpError{HttpError::Kind::Builder, "builder error"});
    // Returns the handle to the pool on every exit, including the early builder errors below.
    struct Release {
      CurlHttpClient* self;
      CURL* h;
      ~Release() { self->release(h); }
    } release_guard{this, easy};

    Transfer t;
    t.easy = easy;
    t.follow = request.redirects != RedirectRule::None;
    t.on_head = on_head;
    t.on_chunk = on_chunk;
    t.read_timeout = options_.read_timeout;

    HeaderList headers;
    bool ok = true;
    for (const auto& [name, value] : request.headers) {
      // An empty value is written "Name;", libcurl's form for sending a header with no value;
      // "Name:" would remove it. Any failed append fails the whole request.
      ok = ok && headers.add(value.empty() ? name + ";" : name + ": " + value);
    }
    // No "Expect: 100-continue" round trip before a body.
    ok = ok && headers.add("Expect:");
    if (!ok) return std::unexpected(HttpError{HttpError::Kind::Builder, "builder error"});

    // Lives on this frame for the whole curl_easy_perform, as the read callback needs.
    UploadSource upload{request.body ? std::string_view(*request.body) : std::string_view{}, 0, &t};

    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    // The request uses the address as given, not check_url's normalised text.
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Keeps libcurl from using signals, which it needs when used from several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_timeout.count()));
    // Zero is libcurl's "no limit", matching HttpRequest's zero.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // Without this libcurl would not call on_progress, and the read time-out would never apply.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    if (t.follow) {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options_.max_redirects);
      // HttpsOnly lets redirects go only to https targets; an http target then ends as a redirect
      // error.
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                       request.redirects == RedirectRule::HttpsOnly ? "https" : "http,https");
    } else {
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    }

    const std::string& method = request.method;
    // With a body the request is a POST fed by on_upload with a known size; any other method, e.g.
    // PUT, becomes a custom verb that still sends the body.
    if (request.body) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_upload);
      curl_easy_setopt(easy, CURLOPT_READDATA, &upload);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      // HEAD asks for no body, so only on_header_line runs and the head is delivered after
      // perform.
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
      // A POST without a body sends an empty body of length zero.
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode rc = curl_easy_perform(easy);
    // A connection closed in the middle of the head is no answer, whatever libcurl made of it.
    if (rc == CURLE_OK && !t.head_final && !t.head_delivered) rc = CURLE_GOT_NOTHING;
    if (rc == CURLE_OK) {
      // Delivers the head here for responses whose body never arrived, e.g. HEAD or 204, so
      // on_head still sees it exactly once.
      if (!t.deliver_head()) {
        return std::unexpected(HttpError{HttpError::Kind::Aborted, "aborted"});
      }
      HttpResponse response = std::move(t.head);
      return response;
    }
    if (t.aborted_by_caller) return std::unexpected(HttpError{HttpError::Kind::Aborted, "aborted"});

    // Errors show the effective address after redirects when libcurl gives one, else check_url's
    // normalised text.
    std::string where = *url;
    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
      where = display_url(effective);
    }
    // Too many hops, or an unfinished head with a Location whose target libcurl refused, count as
    // redirect errors.
    if (rc == CURLE_TOO_MANY_REDIRECTS ||
        (!t.head_final && t.has_location &&
         (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT))) {
      return std::unexpected(HttpError{HttpError::Kind::Redirect, with_url(kRedirectError, where)});
    }
    if (t.head_final || t.head_delivered) {
      // A whole head whose body broke off before its first byte is still an answer: the caller
      // learns its status (a 401 still refreshes, a refusal is still a refusal).
      if (!t.deliver_head()) {
        return std::unexpected(HttpError{HttpError::Kind::Aborted, "aborted"});
      }
      // A streamed request reports Decode and a whole-body request reports Body.
      if (streaming)
        return std::unexpected(HttpError{HttpError::Kind::Decode, std::string(kDecodeError)});
      return std::unexpected(HttpError{HttpError::Kind::Body, std::string(kBodyError)});
    }
    // No complete head at all, from a failed DNS lookup, connection or TLS handshake, or a
    // time-out, gives the send error.
    return std::unexpected(HttpError{HttpError::Kind::Send, with_url(kSendError, where)});
  }

  HttpClientOptions options_;
  CURLSH* share_;
  std::unique_ptr<ShareLocks> locks_;
  std::mutex idle_lock_;
  std::vector<CURL*> idle_;
};

// Makes a reason phrase printable: "A\tB" becomes "A\\tB", quotes and backslashes are escaped, and
// other bytes outside 0x20–0x7e become lower-case "\x" hex.
std::string escape_phrase(std::string_view phrase) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : phrase) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += static_cast<char>(c);
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        }
    }
  }
  return out;
}

}  // namespace

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
  static std::once_flag once;
  static std::atomic<CURLcode> global{CURLE_OK};
  // Global setup runs once per process; its result is kept, so every later create reports the same
  // failure.
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) return fail(curl_easy_strerror(global));

  CURLSH* share = curl_share_init();
  // A null share handle is reported with libcurl's out-of-memory text.
  if (share == nullptr) return fail(curl_share_strerror(CURLSHE_NOMEM));
  auto locks = std::make_unique<ShareLocks>();
  CURLSHcode rc = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, share_lock);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, share_unlock);
  // The mutexes stay at the same heap address after the unique_ptr moves into the client, so this
  // pointer remains valid.
  if (rc == CURLSHE_OK) rc = curl_share_setopt(share, CURLSHOPT_USERDATA, locks.get());
  if (rc == CURLSHE_OK) rc = curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  // On any failed option the share handle is cleaned here and the locks are freed with their
  // unique_ptr.
  if (rc != CURLSHE_OK) {
    curl_share_cleanup(share);
    return fail(curl_share_strerror(rc));
  }
  return std::shared_ptr<HttpClient>(
      std::make_shared<CurlHttpClient>(options, share, std::move(locks)));
}

RedirectRule redirect_rule_for_base(std::string_view base) {
  return starts_with_ascii_ci(base, "http://") ? RedirectRule::Follow : RedirectRule::HttpsOnly;
}

std::string_view canonical_reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

// Status 404 with "Not Found" gives "Not Found", with "Nope" gives "Nope", with an empty reason
// gives "Not Found"; status 499 with an empty reason gives "<unknown status code>".
std::string status_phrase(const HttpResponse& response) {
  const std::string_view standard = canonical_reason(response.status);
  if (!response.reason.empty() && response.reason != standard) {
    return escape_phrase(response.reason);
  }
  return standard.empty() ? std::string("<unknown status code>") : std::string(standard);
}

std::optional<std::string> http_status_error_text(const HttpResponse& response) {
  const int status = response.status;
  if (status < 400 || status > 599) return std::nullopt;
  const std::string phrase = status_phrase(response);
  char code[8];
  // The status is within 400–599 here, so this always gives three digits.
  std::snprintf(code, sizeof code, "%03d", status);
  std::string text = status < 500 ? "HTTP status client error (" : "HTTP status server error (";
  text += code;
  text += " ";
  text += phrase;
  text += ")";
  return with_url(text, response.final_url);
}

}  // namespace tw
