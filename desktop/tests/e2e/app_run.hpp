// The real-app suite's pieces: the stand-in as a process, a throw-away desktop for one launch
// of the program (data, configuration and destination folders, and a test browser registered
// the XDG way), and the program itself driven through WebKitWebDriver.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_client.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"
#include "support/support.hpp"

namespace tw::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The port the automation build's addresses point at.
inline constexpr int kStandInPort = TW_E2E_PORT;

// The environment variable's value, or `fallback` when it is unset or empty.
inline std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// tarnwick-e2e-standin as a child process on kStandInPort.
class StandIn {
 public:
  static Result<std::unique_ptr<StandIn>> start(const std::string& program);
  ~StandIn();
  std::string base() const { return "http://127.0.0.1:" + std::to_string(kStandInPort); }
  // GET /__control/{what}?{query}; the answer's JSON. The routes are control_routes.hpp's:
  // "hold?key=K" keeps every request that passes K (a Flickr method, "media", "media/ID") from
  // its answer until "release?key=K".
  Result<Json> control(const std::string& what, const std::string& query = "");
  size_t count(const std::string& key);
  // Whether `count` requests have come to the hold on `key` ("hold" above) within `limit`:
  // the program waits on them now.
  bool held(const std::string& key, size_t count = 1,
            std::chrono::milliseconds limit = test::kFailureBound);
  // Fails, naming their keys, when held requests went on by themselves at the hold's bound
  // (test::kHoldBound) because the flow never released them, or when the stand-in cannot say.
  // Ask after "clear": nothing can run out later.
  Status none_ran_out();
  Result<std::string> get(const std::string& path);

 private:
  pid_t pid_ = 0;
  std::shared_ptr<HttpClient> http_;
};

// The folders of one desktop: HOME, XDG data and config folders, the destination, and the
// test browser, a script that follows the authorize page's redirect to the loopback callback.
struct Desktop {
  fs::path root;
  fs::path data() const { return root / "data"; }  // XDG_DATA_HOME
  fs::path app_data() const { return data() / "com.pembrel.tarnwick"; }
  fs::path dest() const { return root / "dest"; }
  fs::path browser_log() const { return root / "browser.log"; }
  // The browser first calls the callback with this token instead of the real one.
  fs::path wrong_token_marker() const { return root / "wrong-token"; }

  static Desktop make();
  void remember_folder(const fs::path& dir) const;  // settings.json with the last folder
  std::vector<std::string> environment() const;
  ~Desktop();
  Desktop(Desktop&&) noexcept;
  Desktop(const Desktop&) = delete;

 private:
  Desktop() = default;
  bool owner_ = true;
};

// One launch of the program under WebKitWebDriver.
class App {
 public:
  static Result<std::unique_ptr<App>> launch(const std::string& program, const Desktop& desktop);
  ~App();

  Result<Json> call(const std::string& method, const std::string& path,
                    const Json& body = Json::object());
  // Runs `js` (a function body; arguments as `arguments`) in the page.
  Result<Json> script(const std::string& js, const Json& args = Json::array());
  // Waits until `js` gives a truthy value; false after `limit`.
  bool wait_for(const std::string& js, std::chrono::milliseconds limit = test::kFailureBound);
  bool wait_shown(const std::string& css, std::chrono::milliseconds limit = test::kFailureBound);
  Status click(const std::string& css);
  Status type(const std::string& css, const std::string& text);
  std::string text(const std::string& css);
  Result<std::string> screenshot_png();
  // The program's process, a child of the driver.
  pid_t program_pid() const;
  // Ends the WebDriver session (the window closes) and waits for the program to end; false
  // when it is still running after `limit`.
  bool close(std::chrono::milliseconds limit = test::kFailureBound);
  void kill_program();

 private:
  pid_t driver_ = 0;
  int port_ = 0;
  std::string session_;
  std::shared_ptr<HttpClient> http_;
};

// Agrees to the terms and signs in through the test browser, up to the main screen.
Status sign_in(App& app, const Desktop& desktop);

// A process started with `env` (ours when empty), and one ended: `sig`, then SIGKILL when it
// is still there after five seconds.
Result<pid_t> spawn(const std::vector<std::string>& args, const std::vector<std::string>& env);
void stop(pid_t& pid, int sig = SIGTERM);

std::string slurp(const fs::path& path);
using test::child_named;
using test::processes;
// `name`'s value in the environment the process was started with.
std::optional<std::string> environment_value(pid_t pid, const std::string& name);
// Running, as opposed to gone or ended and waiting to be reaped.
bool process_alive(pid_t pid);
std::string base64_decode(std::string_view text);

// Sets an environment variable for the programs started while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// What `cmd` (a shell command) writes to its output; empty when it fails.
std::string command_output(const std::string& cmd);

// The screen as the display shows it (read with ImageMagick's import), in `crop`
// ("WxH+X+Y"): its grey bytes, empty when it cannot be read; the spread (standard deviation,
// 0 to 1) of its grey.
std::string screen_pixels(const std::string& crop);
std::optional<double> screen_spread(const std::string& crop);
// Whether what the first element matching `selector` shows changes on screen within `limit`:
// an animation there runs and the page's frames reach the display.
bool moves_on_screen(App& app, const std::string& selector, std::chrono::milliseconds limit);

// Whether the process has ended within `limit`.
bool ends_within(pid_t pid, std::chrono::milliseconds limit);

}  // namespace tw::e2e
