/*
 * Runs what a real-app flow needs as processes. StandIn starts the server on its fixed loopback
 * port and talks to it through its /__control routes. Desktop::make builds a throw-away HOME with
 * XDG folders and a shell-script browser. App starts WebKitWebDriver in that desktop's
 * environment, opens a session whose browser binary is the program, and sends every WebDriver
 * request through call(). Children are started with spawn and ended with stop, while /proc and the
 * process table tell which are alive. From static initialisation on, stdout and stderr go to an
 * unlinked temporary file that is copied back to the real output at exit.
 */
#include "e2e/app_run.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/support.hpp"

extern char** environ;

namespace tw::e2e {
namespace {

// Everything a flow starts (the driver, the program, the test browser) inherits our output.
// A straggler holding ctest's pipe would keep the flow "running" until its time-out although it
// has ended, so our output goes to a file that is copied to the real output at exit.
struct OutputThroughFile {
  // The original stdout, duplicated at descriptor 3 or above with close-on-exec so that no child
  // inherits it; -1 until then.
  int saved = -1;
  // The temporary file that descriptors 1 and 2 are pointed at; -1 when it could not be made,
  // which leaves output where it was.
  int file = -1;
  OutputThroughFile() {
    char name[] = "/tmp/tarnwick-e2e-out-XXXXXX";
    file = ::mkstemp(name);
    // Unlinked at once, so the file lives only as long as a descriptor holds it and nothing is
    // left in /tmp.
    if (file < 0) return;
    ::unlink(name);
    saved = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    // Flushed before the dup2 calls so that text already buffered reaches the old target, not the
    // file.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(file, 1);
    ::dup2(file, 2);
    // The lambda captures nothing, so it converts to the plain function pointer atexit takes, and
    // it reaches the object through instance().
    std::atexit([] { instance().copy_out(); });
  }
  // Rewinds and writes the whole file to the saved descriptor, stopping at the first failed write;
  // a short write is not retried.
  void copy_out() {
    // Nothing to copy when the redirection never took place.
    if (file < 0 || saved < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    char buf[8192];
    ::lseek(file, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(file, buf, sizeof buf)) > 0;) {
      if (::write(saved, buf, static_cast<size_t>(n)) < 0) break;
    }
  }
  static OutputThroughFile& instance() {
    // A function-local static, so the redirection is made once however often instance() is called.
    static OutputThroughFile out;
    return out;
  }
};
// Calls instance() during static initialisation, so output is redirected before any test runs; the
// comma expression only gives the constant a value.
[[maybe_unused]] const bool output_through_file = (OutputThroughFile::instance(), true);

// Whether nothing listens on the loopback port (the suite's stand-in has a fixed one).
bool port_is_free(int port) {
  // Probes by connecting rather than binding: a successful connect means something listens. When
  // no socket can be made, the port counts as free.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return !taken;
}

// Parent folders are made first. The stream is a temporary, so it is flushed and closed at the end
// of the statement, and write errors are not reported.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// The char* arrays point into args and env and are only used during the posix_spawnp call; both
// end with the null pointer it requires.
Result<pid_t> spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0], so a bare name such as WebKitWebDriver works. An empty
  // env gives the child this process's environ as it is now, including any ScopedEnv values.
  if (int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(),
                              env.empty() ? environ : envp.data());
      rc != 0) {
    // rc is the error number posix_spawnp returns; errno is not set.
    return fail("cannot start " + args[0] + ": " + std::to_string(rc));
  }
  return pid;
}

// Sends sig, then polls waitpid every 100 ms up to 50 times (about five seconds) before SIGKILL
// and a blocking wait. pid is zeroed through the reference, so a second stop does nothing. Only
// children of this process can be reaped this way.
void stop(pid_t& pid, int sig) {
  if (pid <= 0) return;
  ::kill(pid, sig);
  for (int i = 0; i < 50; ++i) {
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has been reaped.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = 0;
      return;
    }
    std::this_thread::sleep_for(100ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = 0;
}

// A file that cannot be opened gives an empty string, which callers read as gone or empty.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// In /proc/PID/stat the state letter follows the command name's closing parenthesis and a space.
// The last ')' is used because the name may itself hold one: in "123 (a) b) Z 1" it is at index 9,
// so the state at index 11 is 'Z' and the process counts as not alive. A missing file gives false.
bool process_alive(pid_t pid) {
  const std::string stat = slurp(fs::path("/proc") / std::to_string(pid) / "stat");
  const size_t close_paren = stat.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < stat.size() &&
         stat[close_paren + 2] != 'Z';
}

// Polls every 50 ms and treats a zombie as ended. It returns false only when the deadline passes
// while the process still runs.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Collects 6 bits per alphabet character and emits a byte whenever 8 are available, skipping
// anything else, '=' and line breaks included. For "TWE=", T (19) and W (22) give 12 bits and the
// byte 0x4D with 4 bits left, then E (4) gives the byte 0x61. Bits shifted out of acc have already
// been emitted.
std::string base64_decode(std::string_view text) {
  static const std::string kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const size_t v = kChars.find(c);
    if (v == std::string::npos) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// ---- the stand-in ----

Result<std::unique_ptr<StandIn>> StandIn::start(const std::string& program) {
  auto s = std::unique_ptr<StandIn>(new StandIn);
  auto http = HttpClient::create();
  if (!http) return fail(http.error());
  s->http_ = *http;
  // Otherwise the flows would drive, and reset, whatever else answers there.
  if (!port_is_free(kStandInPort)) {
    return fail("port " + std::to_string(kStandInPort) +
                " is taken (is another copy of the real-app suite running?)");
  }
  // An empty environment list: the server inherits this process's environment.
  auto pid = spawn({program, "--port", std::to_string(kStandInPort)}, {});
  if (!pid) return fail(pid.error());
  s->pid_ = *pid;
  // Sends "clear" every 100 ms until the server answers with JSON, which also empties its state
  // for the flow. On failure the returned error destroys s, whose destructor stops the child.
  for (const auto end = std::chrono::steady_clock::now() + test::kFailureBound;
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(100ms)) {
    if (s->control("clear")) return s;
  }
  return fail("the stand-in did not start on port " + std::to_string(kStandInPort));
}

StandIn::~StandIn() {
  // SIGTERM first, then SIGKILL after about five seconds.
  stop(pid_);
}

// Returns the body without looking at the status code; only a failed send fails.
Result<std::string> StandIn::get(const std::string& path) {
  HttpRequest req;
  req.url = base() + path;
  req.timeout = test::kFailureBound;
  auto r = http_->send(req);
  if (!r) return fail(r.error().text);
  return r->body;
}

// The query is appended unescaped after '?' only when it is non-empty, so callers pass it already
// encoded (the flows write %20). A body that is not strict JSON fails.
Result<Json> StandIn::control(const std::string& what, const std::string& query) {
  auto body = get("/__control/" + what + (query.empty() ? "" : "?" + query));
  if (!body) return fail(body.error());
  return parse_strict(*body);
}

// 0 covers three cases: no request matched, the control call failed, or the answer had no count
// field.
size_t StandIn::count(const std::string& key) {
  auto r = control("count", "key=" + key);
  return r ? r->value("count", size_t{0}) : 0;
}

// Asks at least once even with a zero limit, then every 50 ms. A failed call counts as not yet,
// and the result is true once at least count requests wait, e.g. 3 waiting for a count of 2.
bool StandIn::held(const std::string& key, size_t count, std::chrono::milliseconds limit) {
  for (const auto end = std::chrono::steady_clock::now() + limit;;
       std::this_thread::sleep_for(50ms)) {
    auto r = control("held", "key=" + key);
    if (r && r->value("count", size_t{0}) >= count) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
  }
}

// An empty /keys array is success. A missing or non-array /keys fails with the whole answer, and a
// non-empty one fails naming the keys.
Status StandIn::none_ran_out() {
  auto r = control("ran_out");
  if (!r) return fail("the stand-in did not say whether a held request ran out: " + r.error());
  const Json* keys = json_at(*r, "/keys");
  if (keys == nullptr || !keys->is_array())
    return fail("the stand-in's account of held requests: " + dump_compact(*r));
  if (keys->empty()) return {};
  return fail(std::to_string(keys->size()) +
              " held request(s) went on unreleased at the hold's bound, held at " +
              dump_compact(*keys) + ": the flow never let them go");
}

// ---- the desktop ----

Desktop Desktop::make() {
  Desktop d;
  std::string pattern = (fs::temp_directory_path() / "tarnwick-e2e-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern in place and makes the folder readable only by its
  // owner.
  d.root = ::mkdtemp(pattern.data());
  fs::create_directories(d.dest());
  // The test browser: registered for http and https the XDG way, it asks for the authorize
  // page without following, then calls the callback it was sent to (optionally first with a
  // wrong token, which the program must ignore).
  const fs::path script = d.root / "browser.sh";
  const std::string limit = std::to_string(test::kFailureBound.count());
  // Every address is appended to browser.log before curl runs, so the log shows a call even when
  // curl fails. An empty redirect_url ends the script without calling anything.
  write_text(script,
             "#!/bin/sh\n"
             "echo \"$1\" >> '" +
                 d.browser_log().string() +
                 "'\n"
                 "next=$(curl -s -o /dev/null -w '%{redirect_url}' --max-time " +
                 limit +
                 " \"$1\")\n"
                 "[ -n \"$next\" ] || exit 0\n"
                 "if [ -e '" +
                 d.wrong_token_marker().string() +
                 "' ]; then\n"
                 "  bad=$(echo \"$next\" | sed 's/oauth_token=[^&]*/oauth_token=forged/')\n"
                 "  curl -s -o '" +
                 (d.root / "wrong.html").string() +
                 "' --max-time 5 \"$bad\"\n"
                 "fi\n"
                 "curl -s -o '" +
                 (d.root / "callback.html").string() + "' --max-time " + limit + " \"$next\"\n");
  // Owner read, write and execute; without execute the desktop entry's Exec could not run the
  // script.
  fs::permissions(script, fs::perms::owner_all);
  // The entry goes under XDG_DATA_HOME/applications; %u hands the single address to the script as
  // $1.
  write_text(d.data() / "applications" / "tarnwick-test-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"
                 "NoDisplay=true\n");
  // The mimeapps.list in XDG_CONFIG_HOME makes the script the default for web links, HTML and
  // folders alike.
  write_text(d.root / "config" / "mimeapps.list",
             "[Default Applications]\n"
             "x-scheme-handler/http=tarnwick-test-browser.desktop\n"
             "x-scheme-handler/https=tarnwick-test-browser.desktop\n"
             "text/html=tarnwick-test-browser.desktop\n"
             "inode/directory=tarnwick-test-browser.desktop\n");
  return d;
}

// Only the path moves. The source stops owning it, so its destructor leaves the folders alone.
Desktop::Desktop(Desktop&& other) noexcept : root(std::move(other.root)) {
  other.owner_ = false;
}

Desktop::~Desktop() {
  if (!owner_ || root.empty()) return;
  std::error_code ec;
  // Rights on dest are widened before removal so that remove_all can empty it even if they were
  // narrowed. Errors are swallowed through ec.
  fs::permissions(dest(), fs::perms::owner_all, ec);
  fs::remove_all(root, ec);
}

void Desktop::remember_folder(const fs::path& dir) const {
  write_text(app_data() / "settings.json", dump_pretty(Json{{"last_download_dir", dir.string()},
                                                            {"recent_users", Json::array()},
                                                            {"recent_searches", Json::array()}}));
}

// Copies this process's environ without HOME and the three XDG variables, then appends the
// desktop's own values. It is read at call time, so variables a ScopedEnv set before launch are
// passed on.
std::vector<std::string> Desktop::environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("XDG_CONFIG_HOME=") ||
        v.starts_with("XDG_CACHE_HOME=") || v.starts_with("HOME=")) {
      continue;
    }
    env.emplace_back(v);
  }
  env.push_back("HOME=" + root.string());
  env.push_back("XDG_DATA_HOME=" + data().string());
  env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
  env.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
  return env;
}

// ---- the program under the driver ----

Result<std::unique_ptr<App>> App::launch(const std::string& program, const Desktop& desktop) {
  auto app = std::unique_ptr<App>(new App);
  auto http = HttpClient::create();
  if (!http) return fail(http.error());
  app->http_ = *http;
  app->port_ = test::free_loopback_port();
  // The driver runs with the desktop's environment, and its port comes from
  // test::free_loopback_port instead of being fixed.
  auto pid =
      spawn({"WebKitWebDriver", "--port=" + std::to_string(app->port_)}, desktop.environment());
  if (!pid) return fail(pid.error());
  app->driver_ = *pid;
  bool up = false;
  // Sleeps first, then asks /status every 100 ms. On failure app's destructor finds no session
  // (close gives true) and stops the driver.
  for (const auto end = std::chrono::steady_clock::now() + test::kFailureBound;
       !up && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    up = app->call("GET", "/status").has_value();
  }
  if (!up) return fail("WebKitWebDriver did not start");
  // webkitgtk:browserOptions makes the program the browser binary, started with --automation;
  // program_pid later finds it as the driver's child.
  Json caps = {{"capabilities",
                {{"alwaysMatch",
                  {{"webkitgtk:browserOptions",
                    {{"binary", program}, {"args", Json::array({"--automation"})}}}}}}}};
  auto session = app->call("POST", "/session", caps);
  if (!session) return fail(session.error());
  app->session_ = json_str(*session, "/sessionId");
  if (app->session_.empty()) return fail("no session: " + dump_compact(*session));
  // Sets the driver's script timeout to kFailureBound in milliseconds; the answer is not checked.
  app->call("POST", "/session/" + app->session_ + "/timeouts",
            Json{{"script", std::chrono::milliseconds(test::kFailureBound).count()}});
  return app;
}

App::~App() {
  // A program still running 10 s after its session is deleted is killed together with its
  // descendants before the driver is stopped.
  if (!close(10s)) kill_program();
  stop(driver_);
}

bool App::close(std::chrono::milliseconds limit) {
  if (session_.empty()) return true;
  // Looked up before the DELETE, while it is still the driver's child.
  const pid_t program = program_pid();
  call("DELETE", "/session/" + session_);
  // Cleared even when the DELETE fails, so a later close returns true at once.
  session_.clear();
  // Until it has ended, the program's threads go on working (a backup can still finish and
  // tidy up after the flow has checked its files).
  const auto end = std::chrono::steady_clock::now() + limit;
  // A program that was never found (0) ends the wait at once.
  while (program > 0 && process_alive(program)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

Result<Json> App::call(const std::string& method, const std::string& path, const Json& body) {
  HttpRequest req;
  req.method = method;
  // Whole paths go as given. Others are taken relative to the session, e.g. "/element" with
  // session abc becomes /session/abc/element.
  const bool whole = path.starts_with("/session/") || path == "/session" || path == "/status";
  req.url =
      "http://127.0.0.1:" + std::to_string(port_) + (whole ? path : "/session/" + session_ + path);
  req.headers = {{"Content-Type", "application/json"}};
  // Beyond the driver's own limit on a script, so that its answer to one that ran over arrives.
  req.timeout = 2 * test::kFailureBound;
  // Only a POST carries a body, which defaults to an empty JSON object.
  if (method == "POST") req.body = dump_compact(body);
  auto r = http_->send(req);
  if (!r) return fail(r.error().text);
  auto json = parse_strict(r->body);
  if (!json) return fail("driver answer: " + r->body.substr(0, 200));
  const Json* value = json_at(*json, "/value");
  // On a status other than 200 the error is the driver's /value when present, else the status
  // number. On success a missing /value becomes null JSON.
  if (r->status != 200) {
    return fail(value != nullptr ? dump_compact(*value) : "status " + std::to_string(r->status));
  }
  return value != nullptr ? *value : Json();
}

Result<Json> App::script(const std::string& js, const Json& args) {
  return call("POST", "/execute/sync", Json{{"script", js}, {"args", args}});
}

// Runs js at least once, then every 150 ms. Success means a result that is not null, false, 0 or
// the empty string; a failed script counts as not yet.
bool App::wait_for(const std::string& js, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    auto r = script(js);
    if (r && !r->is_null() && *r != Json(false) && *r != Json(0) && *r != Json("")) return true;
    std::this_thread::sleep_for(150ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// The selector is quoted as a JSON string, which is also a JavaScript string literal. offsetParent
// is null for an element hidden by display:none (and for fixed-position ones), so these count as
// not shown.
bool App::wait_shown(const std::string& css, std::chrono::milliseconds limit) {
  return wait_for("const e = document.querySelector(" + dump_compact(Json(css)) +
                      "); return e !== null && e.offsetParent !== null;",
                  limit);
}

Status App::click(const std::string& css) {
  auto found = call("POST", "/element", Json{{"using", "css selector"}, {"value", css}});
  if (!found) return fail("no element " + css + ": " + found.error());
  if (!found->is_object() || found->empty()) return fail("no element " + css);
  // The find answer is an object with one entry, the element reference; its first value is the id,
  // whatever its key.
  const std::string id = found->begin().value().get<std::string>();
  auto clicked = call("POST", "/element/" + id + "/click");
  if (!clicked) return fail("click on " + css + ": " + clicked.error());
  return {};
}

Status App::type(const std::string& css, const std::string& text) {
  auto found = call("POST", "/element", Json{{"using", "css selector"}, {"value", css}});
  if (!found || !found->is_object() || found->empty()) return fail("no element " + css);
  const std::string id = found->begin().value().get<std::string>();
  // text goes as "text", so a WebDriver key code inside it, such as the Enter the flows append, is
  // pressed as a key.
  auto typed = call("POST", "/element/" + id + "/value", Json{{"text", text}});
  if (!typed) return fail(typed.error());
  return {};
}

std::string App::text(const std::string& css) {
  auto r = script("const e = document.querySelector(" + dump_compact(Json(css)) +
                  "); return e ? e.textContent.trim() : null;");
  return r && r->is_string() ? r->get<std::string>() : std::string("<none>");
}

Status sign_in(App& app, const Desktop& desktop) {
  // The consent box must be ticked before its primary button. The sign-in button then sends the
  // test browser through the callback, and .me-name appearing means signed in.
  if (!app.wait_shown(".consent-check input")) return fail("no terms: " + app.text("body"));
  if (auto s = app.click(".consent-check input"); !s) return s;
  if (auto s = app.click(".consent .btn-primary"); !s) return s;
  if (!app.wait_shown(".login-cta")) return fail("no sign-in: " + app.text("body"));
  if (auto s = app.click(".login-cta"); !s) return s;
  if (!app.wait_shown(".me-name")) {
    return fail("not signed in: " + app.text("body") +
                "\nbrowser: " + slurp(desktop.browser_log()));
  }
  return {};
}

Result<std::string> App::screenshot_png() {
  // WebKit takes the driver's screenshot at the page's next paint. Painted without accelerated
  // compositing, a still page makes none, and the screenshot waits for ever. White at one and
  // two 255ths over the top left pixel (the light top bar) moves it by less than half a level,
  // so no pixel changes, but the page paints.
  script(R"(
    const d = document.createElement('div');
    d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
    document.body.append(d);
    let n = 0;
    const t = setInterval(() => {
      d.style.background = n++ % 2 ? 'rgb(255 255 255 / 0.004)' : 'rgb(255 255 255 / 0.008)';
    }, 20);
    window.__tw_unnudge = () => { clearInterval(t); d.remove(); };
    return true;)");
  auto r = call("GET", "/screenshot");
  // The nudge is removed whether or not the screenshot worked.
  script("window.__tw_unnudge?.(); return true;");
  // The driver answers with the PNG as base64 text.
  if (!r || !r->is_string()) return fail(r ? "no image" : r.error());
  return base64_decode(r->get<std::string>());
}

std::optional<std::string> environment_value(pid_t pid, const std::string& name) {
  // The process's starting environment, as NUL-separated NAME=VALUE entries. The first entry
  // beginning with "name=" wins, and an unreadable file gives nullopt.
  std::istringstream entries(slurp(fs::path("/proc") / std::to_string(pid) / "environ"));
  for (std::string entry; std::getline(entries, entry, '\0');) {
    if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

pid_t App::program_pid() const {
  // The first process in processes() whose parent is the driver; 0 when there is none, e.g. after
  // the program has ended.
  for (const auto& [pid, parent] : processes()) {
    if (parent == driver_) return pid;
  }
  return 0;
}

void App::kill_program() {
  // The program and whatever it started (its web processes) go at once, as in a crash; the
  // driver itself stays so that it can be stopped the ordinary way.
  const auto procs = processes();
  std::vector<pid_t> doomed{driver_};
  // Breadth-first over parent links from one snapshot. doomed grows while it is walked, so an
  // index is used, since push_back would invalidate iterators. Driver 10 with program 11 and web
  // processes 12 and 13 gives {10, 11, 12, 13}.
  for (size_t i = 0; i < doomed.size(); ++i) {
    for (const auto& [pid, parent] : procs) {
      if (parent == doomed[i]) doomed.push_back(pid);
    }
  }
  // Index 0, the driver, is skipped.
  for (size_t i = 1; i < doomed.size(); ++i)
    ::kill(doomed[i], SIGKILL);
  // With the session cleared, the destructor's close sends no DELETE and goes straight to stopping
  // the driver.
  session_.clear();
}

std::string command_output(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  // A non-zero exit status discards whatever was read, so a failed command's partial output is
  // never returned.
  if (::pclose(p) != 0) out.clear();
  return out;
}

std::string screen_pixels(const std::string& crop) {
  // +repage drops the crop offset from the page geometry, and gray:- writes raw grey samples with
  // no header to stdout.
  return command_output("import -window root -crop " + crop + " +repage gray:-");
}

std::optional<double> screen_spread(const std::string& crop) {
  const std::string out = command_output("import -window root -crop " + crop +
                                         " +repage -colorspace gray -format "
                                         "'%[fx:standard_deviation]' info:-");
  if (out.empty()) return std::nullopt;
  // atof gives 0 for text that is not a number.
  return std::atof(out.c_str());
}

bool moves_on_screen(App& app, const std::string& selector, std::chrono::milliseconds limit) {
  // The element's box in screen coordinates: the window's screen position plus its viewport
  // position, with size rounded up; null when nothing matches.
  auto at = app.script("const r = document.querySelector(" + dump_compact(Json(selector)) +
                       ")?.getBoundingClientRect(); return r ? [Math.round(window.screenX + r.x),"
                       " Math.round(window.screenY + r.y), Math.ceil(r.width),"
                       " Math.ceil(r.height)] : null;");
  if (!at || !at->is_array()) return false;
  // Laid out as WxH+X+Y, e.g. [100, 200, 30, 30] gives "30x30+100+200".
  const std::string crop =
      std::to_string((*at)[2].get<int>()) + "x" + std::to_string((*at)[3].get<int>()) + "+" +
      std::to_string((*at)[0].get<int>()) + "+" + std::to_string((*at)[1].get<int>());
  const std::string first = screen_pixels(crop);
  const auto end = std::chrono::steady_clock::now() + limit;
  // Compares later grabs with the first every 130 ms. An empty first grab gives false at once, and
  // empty later grabs never count as a change.
  while (!first.empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(130));
    const std::string now = screen_pixels(crop);
    if (!now.empty() && now != first) return true;
  }
  return false;
}

}  // namespace tw::e2e
