#include "auth/login.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth/callback_listener.hpp"
#include "flickr/consent_store.hpp"
#include "flickr/session_store.hpp"
#include "loopback_browser.hpp"
#include "platform/http_client.hpp"
#include "platform/secret_store.hpp"
#include "standin/raw_server.hpp"
#include "standin/server.hpp"
#include "support/standin_session.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

using namespace std::chrono_literals;
using standin::Reply;

// The user's browser: told to open an address, it does what the test says on a thread of its
// own, as a real browser would while the sign-in waits.
class FakeBrowser final : public Opener {
 public:
  using Visit = std::function<std::string(const std::string& uri)>;

  // Every address is recorded, even a refused one, so the failure cases can count opens. When not
  // refusing, the visit runs on its own thread and its future is kept so last_page and forget can
  // wait on it.
  Status open_uri(const std::string& uri) override {
    std::lock_guard guard(lock_);
    opened_.push_back(uri);
    if (refusal_) return fail(*refusal_);
    visits_.push_back(std::async(std::launch::async, visit_, uri));
    return {};
  }

  // Setting a visit clears any earlier refusal, so the per-case reset in the stage test undoes
  // refuse.
  void will(Visit visit) {
    std::lock_guard guard(lock_);
    visit_ = std::move(visit);
    refusal_.reset();
  }
  void refuse(std::string text) {
    std::lock_guard guard(lock_);
    refusal_ = std::move(text);
  }
  std::vector<std::string> opened() {
    std::lock_guard guard(lock_);
    return opened_;
  }
  // What the browser showed at its last visit.
  std::string last_page() {
    std::lock_guard guard(lock_);
    // get() blocks until the last visit finishes; a shared_future can be read more than once.
    return visits_.empty() ? "" : visits_.back().get();
  }
  // Waits for every running visit before clearing, so no visit from one case still talks to the
  // server or a callback port when the next case starts.
  void forget() {
    std::lock_guard guard(lock_);
    for (auto& v : visits_)
      v.wait();
    visits_.clear();
    opened_.clear();
  }

 private:
  // Guards every field: in the concurrent test, open_uri is called from two sign-in threads while
  // the test reads from its own.
  std::mutex lock_;
  Visit visit_;
  std::optional<std::string> refusal_;
  std::vector<std::string> opened_;
  std::vector<std::shared_future<std::string>> visits_;
};

using test::browse;
using test::port_is_free;

class LoginTest : public ::testing::Test {
 public:
  // The server starts first because the app state is built on its base URL. The store is replaced
  // by one over secrets_, so tests can inject faults and count writes.
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    auto state = test::app_state_on(server_.base_url());
    ASSERT_TRUE(state) << state.error();
    state_ = std::move(*state);
    state_.api.store = std::make_shared<SessionStore>(secrets_);
    http_ = state_.api.http;
    app_.data_dir = DataDir::at(folder_.path());
    app_.opener = browser_;
    browser_->will(follow());
  }

  // A browser that follows the authorisation address to the callback and shows the page.
  FakeBrowser::Visit follow() {
    // Captures the client by shared_ptr copy. The result is "status\nbody", e.g. "200\n" followed
    // by the confirmation page in the end-to-end test, or "failed: " and the error text.
    return [http = http_](const std::string& uri) {
      HttpRequest get;
      get.url = uri;
      auto r = http->send(get);
      return r ? std::to_string(r->status) + "\n" + r->body : "failed: " + r.error().text;
    };
  }

  // A browser that, instead of the authorisation page, sends `request` to the callback port.
  FakeBrowser::Visit send_to_callback(std::string request) {
    // Reads the callback port when the visit runs, since it is only known once login has sent
    // /auth/request.
    return [this, request](const std::string&) { return browse(callback_port(), request); };
  }

  // The port of the callback address the sign-in sent to the server.
  uint16_t callback_port() const {
    const auto sent = server_.requests("/auth/request");
    if (sent.empty()) return 0;
    const std::string cb = sent.back().json().value("callback", "");
    return static_cast<uint16_t>(std::stoi(cb.substr(cb.rfind(':') + 1)));
  }

  std::optional<Session> stored() { return state_.api.store->load_session(); }
  std::optional<Session> in_cell() { return clone_session(*state_.session); }

  void accept_terms(std::optional<std::string> version) {
    // A fixed timestamp; the version stays optional so a consent without one can be written.
    ASSERT_TRUE(save_consent(app_, Consent{std::move(version), 1780000000}));
  }

  // Waits (up to `patience`) for the best-effort terms upload, which the sign-in does not wait
  // for, and gives the number of uploads that arrived.
  size_t consent_uploads(size_t expected,
                         std::chrono::milliseconds patience = test::kFailureBound) {
    // Polls every 10 ms and returns the count even when it falls short, leaving the comparison to
    // the caller.
    const auto until = std::chrono::steady_clock::now() + patience;
    while (server_.count("/account/consent") < expected &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    return server_.count("/account/consent");
  }

  standin::Server server_;
  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<FakeBrowser> browser_ = std::make_shared<FakeBrowser>();
  test::TempDir folder_;
  AppState state_;
  AppHandle app_;
};

TEST_F(LoginTest, SignsInEndToEndAndUploadsTheAcceptedTerms) {
  accept_terms("2026-06-29");
  const standin::Grant earlier = server_.grant_for("87654321@N02");
  // A session of another member sits in the cell, so the sign-in has to replace it.
  state_.session->value = test::to_session(earlier);

  auto user = login(app_, state_);
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(*user, (LoginUser{"12345678@N01", "ada", "Ada Lovelace"}));

  // The session replaced the earlier one, in the store and in the cell alike.
  ASSERT_TRUE(in_cell());
  EXPECT_EQ(in_cell(), stored());
  EXPECT_EQ(in_cell()->user_nsid, "12345678@N01");
  EXPECT_EQ(in_cell()->token, "flickr-token-ada");
  EXPECT_NE(in_cell()->access_token, earlier.access_token);

  const uint16_t port = callback_port();
  const auto requested = server_.requests("/auth/request");
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0].body,
            R"({"callback":"http://127.0.0.1:)" + std::to_string(port) + R"(/callback"})");
  EXPECT_EQ(requested[0].header("content-type"), "application/json");
  // Neither sign-in call carries an authorization header.
  EXPECT_EQ(requested[0].header("authorization"), "");
  const auto access = server_.requests("/auth/access");
  ASSERT_EQ(access.size(), 1u);
  const Json sent = access[0].json();
  ASSERT_TRUE(sent.is_object());
  // The body is rebuilt from its own fields in a fixed key order. The comparison thus checks the
  // key set, order and compact form without knowing the token values.
  EXPECT_EQ(access[0].body, dump_compact(Json{{"oauth_token", sent["oauth_token"]},
                                              {"oauth_verifier", sent["oauth_verifier"]},
                                              {"request_secret", sent["request_secret"]}}));
  EXPECT_EQ(access[0].header("authorization"), "");

  EXPECT_EQ(browser_->opened(),
            std::vector<std::string>{server_.base_url() + "/services/oauth/authorize?oauth_token=" +
                                     sent["oauth_token"].get<std::string>()});
  EXPECT_EQ(browser_->last_page(), "200\n" + confirmation_page());
  EXPECT_TRUE(port_is_free(port));

  // The upload is not awaited by login, so it is polled for; it must carry the new session's
  // bearer token.
  ASSERT_EQ(consent_uploads(1), 1u);
  const auto upload = server_.requests("/account/consent").at(0);
  EXPECT_EQ(upload.body, R"({"version":"2026-06-29"})");
  EXPECT_EQ(upload.header("authorization"), "Bearer " + in_cell()->access_token);
}

TEST_F(LoginTest, TermsUploadOnlyWhenAVersionIsStored) {
  struct Case {
    const char* name;
    // Outer none means no file. An inner none means a file without a version. Only a missing
    // version skips the upload; an empty one is still sent.
    std::optional<std::optional<std::string>> consent;  // none: no consent.json at all
    size_t uploads;
  };
  const std::array cases{
      Case{"no consent file", std::nullopt, 0},
      Case{"no version in it", std::optional<std::string>(), 0},
      Case{"an empty version", std::optional<std::string>(""), 1},
  };
  for (const auto& [name, consent, uploads] : cases) {
    SCOPED_TRACE(name);
    // Removes the consent file each round so one case's consent does not leak into the next.
    std::filesystem::remove(folder_.path() / "com.pembrel.tarnwick" / "consent.json");
    if (consent) accept_terms(*consent);
    server_.clear_requests();
    ASSERT_TRUE(login(app_, state_));
    // An upload starts right after the sign-in; an unwanted one would arrive within moments.
    EXPECT_EQ(uploads == 0 ? consent_uploads(1, 300ms) : consent_uploads(uploads), uploads);
    if (uploads) {
      EXPECT_EQ(server_.requests("/account/consent").at(0).body, R"({"version":""})");
    }
  }
}

TEST_F(LoginTest, EachStageFailsWithItsTextAndFreesThePort) {
  const std::string undecodable = "error decoding response body";
  const Json request_resp{{"oauth_token", "T"},
                          {"request_secret", "S"},
                          {"authorize_url", "https://www.flickr.com/services/oauth/authorize"}};
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Reply>> scripts;
    std::function<void(LoginTest&)> setup;
    std::string error;
    bool browser_opened;
  };
  // browser_opened is false for parse failures and refused addresses. It is true once the opener
  // was called, including when it refused, since opened_ records the address first.
  const std::array cases{
      Case{"request token answer is a page",
           {{"/auth/request", Reply::html(502)}},
           nullptr,
           "request token parse failed: " + undecodable,
           false},
      Case{"request token answer without the address",
           {{"/auth/request", Reply::json({{"oauth_token", "T"}, {"request_secret", "S"}})}},
           nullptr,
           "request token parse failed: " + undecodable,
           false},
      Case{"request token answer with a null",
           {{"/auth/request", Reply::json({{"oauth_token", "T"},
                                           {"request_secret", nullptr},
                                           {"authorize_url", "https://x/"}})}},
           nullptr,
           "request token parse failed: " + undecodable,
           false},
      Case{"request token answer cut short",
           {{"/auth/request", Reply::json(request_resp).cut(10)}},
           nullptr,
           "request token parse failed: request or response body error",
           false},
      Case{"an address that is not the web",
           {{"/auth/request", Reply::json({{"oauth_token", "T"},
                                           {"request_secret", "S"},
                                           {"authorize_url", "file:///etc/passwd"}})}},
           nullptr,
           "could not open browser: the sign-in address is not an https address",
           false},
      Case{"an address without a host",
           {{"/auth/request", Reply::json({{"oauth_token", "T"},
                                           {"request_secret", "S"},
                                           {"authorize_url", "https:///authorize"}})}},
           nullptr,
           "could not open browser: the sign-in address has no host",
           false},
      Case{"the browser cannot be started",
           {},
           [](LoginTest& t) { t.browser_->refuse("no default browser for https"); },
           "could not open browser: no default browser for https",
           true},
      Case{"the browser asks for the icon first",
           {},
           [](LoginTest& t) {
             t.browser_->will(t.send_to_callback("GET /favicon.ico HTTP/1.1\r\n\r\n"));
           },
           "no oauth_verifier in callback",
           true},
      Case{"the callback carries another token",
           {},
           [](LoginTest& t) {
             t.browser_->will(t.send_to_callback(
                 "GET /callback?oauth_token=other&oauth_verifier=V HTTP/1.1\r\n\r\n"));
           },
           "no oauth_verifier in callback",
           true},
      Case{"access answer is a page",
           {{"/auth/access", Reply::html(502)}},
           nullptr,
           "access token parse failed: " + undecodable,
           true},
      Case{"access answer without the user name",
           {{"/auth/access",
             Reply::json({{"token", "t"}, {"token_secret", "s"}, {"user_nsid", "n"}})}},
           nullptr,
           "access token parse failed: " + undecodable,
           true},
      Case{
          "the store refuses",
          {},
          [](LoginTest& t) {
            t.secrets_->set_fault(SecretError{SecretError::Kind::Failure, "the keyring is locked"});
          },
          "Platform secure storage failure: the keyring is locked",
          true},
  };

  const standin::Grant earlier = server_.grant_for("87654321@N02");
  for (const auto& [name, scripts, setup, error, browser_opened] : cases) {
    SCOPED_TRACE(name);
    server_.clear_requests();
    server_.clear_scripts();
    secrets_->set_fault(std::nullopt);
    // Each case starts from the earlier session in both store and cell. The write count is taken
    // after this save, so only login's own writes are compared.
    ASSERT_TRUE(state_.api.store->save_session(test::to_session(earlier)));
    const size_t writes = secrets_->writes();
    state_.session->value = test::to_session(earlier);
    browser_->forget();
    browser_->will(follow());
    for (const auto& [key, reply] : scripts)
      server_.script(key, reply);
    if (setup) setup(*this);

    auto user = login(app_, state_);
    ASSERT_FALSE(user);
    EXPECT_EQ(user.error(), error);
    EXPECT_EQ(browser_->opened().size(), browser_opened ? 1u : 0u);
    // Visits are finished before the port check, so a visit still connecting cannot be mistaken
    // for a listener.
    browser_->forget();
    EXPECT_TRUE(port_is_free(callback_port()));
    // Nothing lasting changed: the earlier session stays in the cell and in the store.
    EXPECT_EQ(in_cell(), test::to_session(earlier));
    // The fault is cleared first so stored() reads the real contents, also in the store-refuses
    // case.
    secrets_->set_fault(std::nullopt);
    EXPECT_EQ(stored(), test::to_session(earlier));
    EXPECT_EQ(secrets_->writes(), writes);
  }
}

// Both answers come with status 500 and are still used. The verifier's percent escape reaches the
// access body unchanged, and an absent fullname leaves it empty.
TEST_F(LoginTest, AnswersAreTakenWhateverTheirStatus) {
  // A server that reports errors but answers with well-formed records still signs the user in;
  // an answer without the optional keys leaves them empty.
  server_.script("/auth/request",
                 Reply::json({{"oauth_token", "T"},
                              {"request_secret", "S"},
                              {"authorize_url", "https://www.flickr.com/services/oauth/authorize"}},
                             500));
  server_.script("/auth/access", Reply::json({{"token", "t"},
                                              {"token_secret", "s"},
                                              {"user_nsid", "1@N01"},
                                              {"username", "u"},
                                              {"scope", "read"}},
                                             500));
  browser_->will(send_to_callback("GET /callback?oauth_verifier=a%2Bb&oauth_token=T HTTP/1.1\r\n"));
  auto user = login(app_, state_);
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(*user, (LoginUser{"1@N01", "u", ""}));
  EXPECT_EQ(in_cell(), (Session{"t", "s", "1@N01", "u", "", "", ""}));
  EXPECT_EQ(stored(), in_cell());
  EXPECT_EQ(server_.requests("/auth/access").at(0).body,
            R"({"oauth_token":"T","oauth_verifier":"a%2Bb","request_secret":"S"})");
  // browse returns the raw bytes, so the page here is the full reply rather than a status-prefixed
  // body.
  EXPECT_EQ(browser_->last_page(), callback_reply());
}

TEST_F(LoginTest, UnreachableServer) {
  // A port with nothing listening; the error text names the full request address.
  const uint16_t refused = standin::refused_port();
  state_.api.base = "http://127.0.0.1:" + std::to_string(refused);
  auto user = login(app_, state_);
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error(), "request token failed: error sending request for url (http://127.0.0.1:" +
                              std::to_string(refused) + "/auth/request)");
  EXPECT_TRUE(browser_->opened().empty());
}

TEST_F(LoginTest, AStalledAnswerEndsAtTheRequestLimit) {
  standin::RawServer stalled(standin::RawServer::stall());
  ASSERT_TRUE(stalled.start());
  state_.api.base = stalled.base_url();
  // With a 300 ms limit, the stalled request must end between 250 ms and 10 s.
  state_.api.request_timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto user = login(app_, state_);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error(), "request token failed: error sending request for url (" +
                              stalled.base_url() + "/auth/request)");
  // curl keeps its own clock, which can end the transfer a fraction of a millisecond before
  // ours sees the limit pass; what matters is that the wait lasts about the limit.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 10s);
  EXPECT_TRUE(browser_->opened().empty());
}

TEST_F(LoginTest, ServerGoneBeforeTheAccessRequest) {
  // The browser comes back only after the server went away.
  browser_->will([this](const std::string& uri) {
    HttpRequest get;
    get.url = uri;
    // Redirects are off so the authorisation page's location header can be read. The server is
    // stopped before the browser follows it to the callback.
    get.redirects = RedirectRule::None;
    auto page = http_->send(get);
    if (!page) return std::string("failed");
    std::string location;
    for (const auto& [k, v] : page->headers) {
      if (k == "location") location = v;
    }
    server_.stop();
    HttpRequest back;
    back.url = location;
    auto r = http_->send(back);
    return r ? r->body : r.error().text;
  });
  auto user = login(app_, state_);
  ASSERT_FALSE(user);
  // The callback still yields a verifier and the page, but the access request then fails. The cell
  // and store stay empty, as nothing was put there before.
  EXPECT_EQ(user.error(), "access token failed: error sending request for url (" + state_.api.base +
                              "/auth/access)");
  EXPECT_EQ(browser_->last_page(), confirmation_page());
  EXPECT_FALSE(in_cell());
  EXPECT_FALSE(stored());
}

TEST_F(LoginTest, SignInsFinishingTogetherLeaveTheStoreAndTheCellAlike) {
  // Five rounds of two sign-ins at once, each waiting on its own callback. Both must succeed and
  // leave store and cell holding the same session.
  for (int round = 0; round < 5; ++round) {
    auto first = std::async(std::launch::async, [&] { return login(app_, state_); });
    auto second = std::async(std::launch::async, [&] { return login(app_, state_); });
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(second.get());
    ASSERT_TRUE(in_cell());
    EXPECT_EQ(stored(), in_cell());
    browser_->forget();
  }
}

// A secret store whose first write, once armed, holds its caller after writing until a second
// write has come (or a second has passed): the sign-in's write and its install into the cell are
// pulled apart, wide enough for a refresh to land between them when nothing keeps it out.
class PausingSecretStore final : public SecretStore {
 public:
  SecretResult<std::optional<std::string>> read(const SecretKey& key) override {
    return inner_.read(key);
  }
  SecretResult<void> write(const SecretKey& key, std::string_view secret,
                           std::string_view label) override {
    // The inner write happens before the count, so the data is stored even while the caller is
    // held.
    auto written = inner_.write(key, secret, label);
    std::unique_lock guard(lock_);
    const size_t mine = ++writes_;
    changed_.notify_all();
    // Only the first writer waits, up to one second; the next write's notify_all releases it.
    if (mine == 1) changed_.wait_for(guard, 1s, [this] { return writes_ >= 2; });
    return written;
  }
  SecretResult<void> remove(const SecretKey& key) override { return inner_.remove(key); }

  // Waits (up to the failure bound) for the first write.
  void wait_for_first_write() {
    std::unique_lock guard(lock_);
    // Also woken by the first write's notify_all.
    changed_.wait_for(guard, test::kFailureBound, [this] { return writes_ >= 1; });
  }

 private:
  MemorySecretStore inner_;
  std::mutex lock_;
  std::condition_variable changed_;
  size_t writes_ = 0;
};

TEST_F(LoginTest, ARefreshLandingDuringTheSignInLeavesTheNewSessionInTheStore) {
  auto secrets = std::make_shared<PausingSecretStore>();
  state_.api.store = std::make_shared<SessionStore>(secrets);
  const Session earlier = test::to_session(server_.grant_for("87654321@N02"));
  state_.session->value = earlier;
  // The earlier member's refresh is under way; its answer comes once the sign-in has written
  // the store, while the sign-in is still to install its session into the cell.
  server_.script("/auth/refresh", [secrets](const standin::RecordedRequest&) {
    secrets->wait_for_first_write();
    return Reply::pass();
  });
  // Runs the earlier member's refresh concurrently with the sign-in.
  auto refresh = std::async(std::launch::async, [this] { return refresh_tokens(state_.api); });

  auto user = login(app_, state_);
  ASSERT_TRUE(user) << user.error();
  EXPECT_TRUE(refresh.get());

  ASSERT_TRUE(in_cell());
  EXPECT_EQ(in_cell()->user_nsid, "12345678@N01");
  // The next start restores the member who signed in, with the pair the cell holds.
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->user_nsid, "12345678@N01");
  EXPECT_EQ(stored(), in_cell());
  // Exactly one refresh reached the server.
  EXPECT_EQ(server_.count("/auth/refresh"), 1u);
}

TEST(AuthorizeAddress, OnlyTheWebWithAHostIsOpened) {
  const std::string https_base = "https://api.tarnwick.app";
  const std::string http_base = "http://127.0.0.1:8080";
  const std::string not_https = "the sign-in address is not an https address";
  const std::string no_host = "the sign-in address has no host";
  const std::string blanks = "the sign-in address holds blanks or control characters";
  struct Case {
    std::string url;
    std::string base;
    Status expected;
  };
  // The scheme is matched without regard to case. User info, a port and a bracketed IPv6 host are
  // accepted. An http address passes only in the case whose base is itself http, while a file
  // address fails even with that base. An empty host after user info, before a port or inside
  // brackets is refused.
  const std::array cases{
      Case{"https://www.flickr.com/services/oauth/authorize?oauth_token=T", https_base, {}},
      Case{"HTTPS://www.flickr.com/x", https_base, {}},
      Case{"https://user@www.flickr.com:443/x", https_base, {}},
      Case{"https://[::1]:8443/x", https_base, {}},
      Case{"http://www.flickr.com/x", https_base, fail(not_https)},
      Case{"http://127.0.0.1:8080/services/oauth/authorize", http_base, {}},
      Case{"javascript:alert(1)", https_base, fail(not_https)},
      Case{"file:///etc/passwd", http_base, fail(not_https)},
      Case{"ftp://www.flickr.com/", https_base, fail(not_https)},
      Case{"//www.flickr.com/x", https_base, fail(not_https)},
      Case{"/services/oauth/authorize", https_base, fail(not_https)},
      Case{"", https_base, fail(not_https)},
      Case{"https://", https_base, fail(no_host)},
      Case{"https:///x", https_base, fail(no_host)},
      Case{"https://user@/x", https_base, fail(no_host)},
      Case{"https://:443/x", https_base, fail(no_host)},
      Case{"https://[]/x", https_base, fail(no_host)},
      Case{"https://www.flickr.com/a b", https_base, fail(blanks)},
      Case{"https://www.flickr.com/\n--x", https_base, fail(blanks)},
  };
  for (const auto& [url, base, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(check_authorize_url(url, base), expected);
  }
}

TEST(SignInAnswers, AreReadStrictly) {
  const std::string bad = "error decoding response body";
  struct Case {
    std::string text;
    bool readable;
  };
  // Extra keys and trailing whitespace are allowed. Duplicate keys, null, a number, a key in other
  // case, trailing text, an array and empty text all give the same error.
  const std::array cases{
      Case{R"({"oauth_token":"T","request_secret":"S","authorize_url":"U","extra":[1]})", true},
      Case{"{\"authorize_url\":\"U\",\"request_secret\":\"S\",\"oauth_token\":\"T\"} \r\n\t", true},
      Case{R"({"oauth_token":"T","oauth_token":"T","request_secret":"S","authorize_url":"U"})",
           false},
      Case{R"({"oauth_token":"T","request_secret":"S","authorize_url":null})", false},
      Case{R"({"oauth_token":"T","request_secret":"S","authorize_url":5})", false},
      Case{R"({"Oauth_token":"T","request_secret":"S","authorize_url":"U"})", false},
      Case{R"({"oauth_token":"T","request_secret":"S","authorize_url":"U"} x)", false},
      Case{R"(["T","S","U"])", false},
      Case{"", false},
  };
  for (const auto& [text, readable] : cases) {
    SCOPED_TRACE(text);
    const auto got = request_resp_from_json_text(text);
    if (readable) {
      EXPECT_EQ(got, (RequestResp{"T", "S", "U"}));
    } else {
      EXPECT_EQ(got, fail(bad));
    }
  }
  // Without fullname, access_token and refresh_token the record is still read, with those left
  // empty. A null fullname is refused, and a non-ASCII one is kept as is.
  EXPECT_EQ(access_resp_from_json_text(
                R"({"token":"t","token_secret":"s","user_nsid":"n","username":"u"})"),
            (AccessResp{"t", "s", "n", "u", "", "", ""}));
  EXPECT_EQ(
      access_resp_from_json_text(
          R"({"token":"t","token_secret":"s","user_nsid":"n","username":"u","fullname":null})"),
      fail(bad));
  EXPECT_EQ(
      access_resp_from_json_text(
          R"({"token":"t","token_secret":"s","user_nsid":"n","username":"u","fullname":"山田",)"
          R"("access_token":"a","refresh_token":"r"})"),
      (AccessResp{"t", "s", "n", "u", "山田", "a", "r"}));
}

}  // namespace
}  // namespace tw
