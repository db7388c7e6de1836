// The real program on Wayland: weston's headless backend, started by the flow, is a display
// with no seat (no pointer, no keyboard), as on a headless or kiosk session. The program runs
// there from the terms to the main screen, presses on a drag region move and maximize the
// window or are refused without harm, the window carries the program's app id, and closing
// it ends the program.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "e2e/app_run.hpp"
#include "platform/secret_store.hpp"

namespace tw::e2e {
namespace {

// weston on its headless backend, with its protocol log: what the program asked of it.
class Weston {
 public:
  static Result<std::unique_ptr<Weston>> start(const fs::path& log) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return fail("XDG_RUNTIME_DIR is not set");
    auto w = std::unique_ptr<Weston>(new Weston);
    w->socket_ = "tarnwick-wayland-" + std::to_string(::getpid());
    w->log_ = log;
    auto pid = spawn({"weston", "--backend=headless-backend.so", "--socket=" + w->socket_,
                      "--no-config", "--idle-time=0", "--width=1600", "--height=1000",
                      "--log=" + log.string(), "--logger-scopes=log,proto"},
                     {});
    if (!pid) return fail(pid.error() + " (scripts/install-deps installs weston)");
    w->pid_ = *pid;
    const fs::path socket = fs::path(runtime) / w->socket_;
    for (const auto end = std::chrono::steady_clock::now() + test::kFailureBound;
         !fs::exists(socket) && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(50ms);
    }
    if (!fs::exists(socket)) return fail("weston did not start: " + slurp(log).substr(0, 2000));
    return w;
  }
  ~Weston() { stop(pid_); }

  const std::string& socket() const { return socket_; }
  // Every app id the display's windows were given.
  std::set<std::string> app_ids() const {
    static const std::regex kAppId(R"re(\.set_app_id\("([^"]*)"\))re");
    const std::string text = slurp(log_);
    std::set<std::string> ids;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kAppId);
         it != std::sregex_iterator(); ++it) {
      ids.insert((*it)[1]);
    }
    return ids;
  }

 private:
  Weston() = default;
  pid_t pid_ = 0;
  std::string socket_;
  fs::path log_;
};

// A window command of the page's: {ok: value} or {error: text}.
Json invoke(App& app, const std::string& command) {
  auto r = app.call("POST", "/execute/async",
                    Json{{"script",
                          "const done = arguments[arguments.length - 1];"
                          "window.__TARNWICK__.invoke(arguments[0], { label: 'main' }).then("
                          "  (ok) => done({ ok: ok === undefined ? null : ok }),"
                          "  (error) => done({ error: String(error) }));"},
                         {"args", Json::array({command})}});
  return r ? *r : Json{{"driver", r.error()}};
}

// Whether the window comes to be maximized (or not) and takes the size that goes with it: the
// whole output below weston's panel, or less.
bool is_maximized(App& app, bool want) {
  const auto end = std::chrono::steady_clock::now() + test::kFailureBound;
  do {
    const Json size = invoke(app, "plugin:window|inner_size")["ok"];
    const bool full = size.is_object() && size["width"] == 1600;
    if (invoke(app, "plugin:window|is_maximized") == Json{{"ok", want}} && full == want) {
      return true;
    }
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// `count` presses, as the mouse makes them, at a point where the page's drag region itself
// (not a child of it) is under the pointer.
Status press_drag_region(App& app, const std::string& css, int count) {
  auto point = app.script(
      "const region = document.querySelector(arguments[0]);"
      "if (!region) return null;"
      "const r = region.getBoundingClientRect();"
      "for (let y = r.top + 2; y < r.bottom; y += 7)"
      "  for (let x = r.left + 2; x < r.right; x += 7)"
      "    if (document.elementFromPoint(x, y) === region)"
      "      return { x: Math.floor(x), y: Math.floor(y) };"
      "return null;",
      Json::array({css}));
  if (!point || !point->is_object()) return fail("no bare point on " + css);
  Json steps = Json::array({Json{{"type", "pointerMove"},
                                 {"origin", "viewport"},
                                 {"x", (*point)["x"]},
                                 {"y", (*point)["y"]}}});
  for (int i = 0; i < count; ++i) {
    steps.push_back(Json{{"type", "pointerDown"}, {"button", 0}});
    steps.push_back(Json{{"type", "pointerUp"}, {"button", 0}});
  }
  auto done =
      app.call("POST", "/actions",
               Json{{"actions", Json::array({Json{{"type", "pointer"},
                                                  {"id", "mouse"},
                                                  {"parameters", {{"pointerType", "mouse"}}},
                                                  {"actions", steps}}})}});
  if (!done) return fail("press on " + css + ": " + done.error());
  app.call("DELETE", "/actions");
  return {};
}

class WaylandFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string program = env_or("TW_E2E_APP", TW_E2E_APP);
    if (!fs::exists(program)) GTEST_SKIP() << "the automation build is missing: " << program;
    auto weston = Weston::start(desk_.root / "weston.log");
    ASSERT_TRUE(weston.has_value()) << weston.error();
    weston_ = std::move(*weston);
    auto standin = StandIn::start(env_or("TW_E2E_STANDIN", TW_E2E_STANDIN));
    ASSERT_TRUE(standin.has_value()) << standin.error();
    standin_ = std::move(*standin);
    // A session left in the keyring by an earlier flow would sign this one in at start.
    (void)desktop_secret_store()->remove(SecretKey{"com.ostlerbrook.tarnwick", "flickr-session"});
    ScopedEnv backend("GDK_BACKEND", "wayland");
    ScopedEnv display("WAYLAND_DISPLAY", weston_->socket());
    auto app = App::launch(program, desk_);
    ASSERT_TRUE(app.has_value()) << app.error();
    app_ = std::move(*app);
  }

  void TearDown() override {
    app_.reset();
    standin_.reset();
    weston_.reset();
  }

  Desktop desk_ = Desktop::make();
  std::unique_ptr<Weston> weston_;
  std::unique_ptr<StandIn> standin_;
  std::unique_ptr<App> app_;
};

TEST_F(WaylandFlow, TheProgramRunsOnADisplayWithoutASeat) {
  App& app = *app_;
  const pid_t program = app.program_pid();
  ASSERT_GT(program, 0);
  ASSERT_TRUE(app.wait_shown(".consent-check input")) << app.text("body");

  // The window is the program's, under its app id.
  EXPECT_EQ(weston_->app_ids(), (std::set<std::string>{"com.pembrel.tarnwick"}));

  // There is no pointer to move the window with: the page is told so, and a press on the
  // terms' drag region, which asks the same, leaves the program running.
  EXPECT_EQ(invoke(app, "plugin:window|start_dragging"),
            (Json{{"error", "the display has no pointer"}}));
  EXPECT_EQ(invoke(app, "plugin:window|cursor_position"),
            (Json{{"error", "the display has no pointer"}}));
  auto pressed = press_drag_region(app, ".consent", 1);
  ASSERT_TRUE(pressed) << pressed.error();
  ASSERT_TRUE(process_alive(program)) << "the program ended on a press on the drag region";
  EXPECT_TRUE(is_maximized(app, false));

  // A double press maximizes the window, the page's own command restores it.
  std::this_thread::sleep_for(1s);  // beyond the double press of the press before
  pressed = press_drag_region(app, ".consent", 2);
  ASSERT_TRUE(pressed) << pressed.error();
  EXPECT_TRUE(is_maximized(app, true)) << "a double press on the drag region did not maximize";
  EXPECT_EQ(invoke(app, "plugin:window|internal_toggle_maximize"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(is_maximized(app, false));
  EXPECT_EQ(invoke(app, "plugin:window|internal_toggle_maximize"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(is_maximized(app, true));

  // Wayland tells a client neither where its window is nor which monitor is the primary one:
  // the answers are GTK's, the maximized window's origin and none.
  for (const char* query : {"plugin:window|outer_position", "plugin:window|inner_position"}) {
    const Json at = invoke(app, query);
    EXPECT_EQ(at["ok"]["x"], 0) << query << ": " << at;
    EXPECT_EQ(at["ok"]["y"], 0) << query << ": " << at;
  }
  EXPECT_EQ(invoke(app, "plugin:window|primary_monitor"), (Json{{"ok", nullptr}}));
  const Json current = invoke(app, "plugin:window|current_monitor");
  EXPECT_EQ(current["ok"]["size"]["width"], 1600) << current;
  EXPECT_EQ(current["ok"]["size"]["height"], 1000) << current;

  // From the terms to the main screen.
  auto signed_in = sign_in(app, desk_);
  ASSERT_TRUE(signed_in) << signed_in.error();

  // Closing the window ends the program (the driver may or may not answer before it goes).
  (void)app.script(
      "setTimeout(() => window.__TARNWICK__.invoke('plugin:window|close', { label: 'main' })"
      ".catch(() => {}), 100); return true;");
  EXPECT_TRUE(ends_within(program, test::kFailureBound))
      << "the program is still running after its close";
}

}  // namespace
}  // namespace tw::e2e
