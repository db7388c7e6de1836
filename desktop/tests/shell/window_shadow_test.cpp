// The frameless window keeps its shadow where GTK can draw one: a composited screen whose
// window manager takes GTK's frame extents; elsewhere it is the page alone, with no border.
// Each case starts an X server of its own with a compositing manager (so other suites on the
// shared display keep an uncomposited screen), opens the program's window there in a child
// process and looks at the window from outside with xprop and xwininfo.
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lib/run.hpp"
#include "shell/app_impl.hpp"
#include "shell/page_loop.hpp"
#include "shell/program_window.hpp"
#include "support/support.hpp"

// From <gdk/gdkx.h>, whose Xlib macros (None, Bool, Status) would break the headers here.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace tw {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>shadow</title>
<style>html, body { margin: 0; height: 100%; background: #2f6fdf; }</style></head>
<body></body></html>)";

// A process this suite started, ended (SIGTERM) and reaped when it goes.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (auto& e : env_copy)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(
            nullptr, args.data(), envp.data(),
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_DO_NOT_REAP_CHILD |
                                     G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid_, nullptr, &out_, nullptr, &error)) {
      ADD_FAILURE() << argv[0] << ": " << (error ? error->message : "not started");
      if (error) g_error_free(error);
      pid_ = 0;
    }
  }
  ~Child() {
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }

  // The next line of the child's standard output, within the time given.
  std::optional<std::string> line(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  // Waits for the child to end by itself; its exit status, or -1 on the time-out.
  int wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  GPid pid_ = 0;
  int out_ = -1;
  std::string buffer_;
};

std::vector<std::string> environment_with(const std::string& display,
                                          std::initializer_list<std::string> extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).starts_with("DISPLAY=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("DISPLAY=" + display);
  env.insert(env.end(), extra);
  return env;
}

// The standard output of a short command, empty when it fails.
std::string output_of(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  std::string text;
  if (g_spawn_sync(nullptr, args.data(), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, &out, nullptr, &status, nullptr) &&
      g_spawn_check_wait_status(status, nullptr)) {
    text = out ? out : "";
  }
  g_free(out);
  return text;
}

// ---- the child: the program's window on the composited display ----

// What the window shows of itself, on one line of standard output; then the window stays
// until the file named by TW_SHADOW_CHILD exists.
struct ShadowChild {
  ShadowChild() {
    const char* done = std::getenv("TW_SHADOW_CHILD");
    if (!done) return;
    if (!gtk_init_check(nullptr, nullptr)) end_process(3);
    // The compositing manager may still be starting.
    test::pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()); }, 10s);
    auto w = test::open_program_window(kPage, DataDir::from_environment());
    if (!w->app) end_process(4);
    App& app = *w->app;
    GtkWidget* window = app.impl().main.window;
    test::pump_until([&] { return gtk_widget_get_mapped(window) != 0; });
    auto r = test::run_in_page(app, R"(
      // Painted at least once, for the picture of the screen.
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      const ask = (cmd) => window.__TARNWICK__.invoke(cmd, { label: "main" });
      return {
        decorated: await ask("plugin:window|is_decorated"),
        inner: await ask("plugin:window|inner_size"),
        outer: await ask("plugin:window|outer_size"),
        innerPosition: await ask("plugin:window|inner_position"),
        outerPosition: await ask("plugin:window|outer_position"),
        webviewPosition: await ask("plugin:webview|webview_position"),
        webviewSize: await ask("plugin:webview|webview_size"),
        page: { width: Math.round(innerWidth * devicePixelRatio),
                height: Math.round(innerHeight * devicePixelRatio) },
      };
    )");
    if (!r) end_process(5);
    test::pump_until([] { return false; }, 300ms);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    GtkWidget* view = GTK_WIDGET(app.impl().main.view);
    Json facts = *r;
    facts["xid"] = gdk_x11_window_get_xid(gtk_widget_get_window(window));
    facts["composited"] = gdk_screen_is_composited(gdk_screen_get_default()) != 0;
    facts["windowSize"] = Json{{"width", width}, {"height", height}};
    facts["viewSize"] = Json{{"width", gtk_widget_get_allocated_width(view)},
                             {"height", gtk_widget_get_allocated_height(view)}};
    std::printf("%s\n", dump_compact(facts).c_str());
    std::fflush(stdout);
    test::pump_until([done] { return std::filesystem::exists(done); }, 60s);
    end_process(0);
  }
} shadow_child;

// ---- the suite ----

// No window manager runs on the suite's X server: the suite announces on its root window, as a
// compositing window manager does, that GTK's frame extents are understood there.
bool announce_frame_extents(const std::string& display_name) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GdkDisplay* display = gdk_display_open(display_name.c_str());
  if (!display) return false;
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  const long check = static_cast<long>(gdk_x11_window_get_xid(root));
  gdk_property_change(root, gdk_atom_intern_static_string("_NET_SUPPORTING_WM_CHECK"),
                      gdk_atom_intern_static_string("WINDOW"), 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(&check), 1);
  const GdkAtom supported[] = {gdk_atom_intern_static_string("_GTK_FRAME_EXTENTS")};
  gdk_property_change(root, gdk_atom_intern_static_string("_NET_SUPPORTED"),
                      gdk_atom_intern_static_string("ATOM"), 32, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(supported), 1);
  gdk_display_sync(display);
  gdk_display_close(display);
  return true;
}

struct Extents {
  int left = -1, right = -1, top = -1, bottom = -1;
};

std::optional<Extents> frame_extents(const std::string& display, uint64_t xid) {
  const std::string out =
      output_of({"xprop", "-display", display, "-id", std::to_string(xid), "_GTK_FRAME_EXTENTS"});
  std::smatch m;
  static const std::regex kLine(R"(= (\d+), (\d+), (\d+), (\d+))");
  if (!std::regex_search(out, m, kLine)) return std::nullopt;
  return Extents{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

std::optional<std::pair<int, int>> x_window_size(const std::string& display, uint64_t xid) {
  const std::string out = output_of({"xwininfo", "-display", display, "-id", std::to_string(xid)});
  std::smatch w, h;
  static const std::regex kWidth(R"(Width: (\d+))"), kHeight(R"(Height: (\d+))");
  if (!std::regex_search(out, w, kWidth) || !std::regex_search(out, h, kHeight)) {
    return std::nullopt;
  }
  return std::pair(std::stoi(w[1]), std::stoi(h[1]));
}

// A composited screen, where the window manager takes GTK's frame extents or does not.
class WindowShadow : public ::testing::TestWithParam<bool> {};

TEST_P(WindowShadow, TheFramelessWindowHasAShadowOnlyWhereGtkCanDrawOne) {
  const bool extents_understood = GetParam();
  // An X server of the suite's own: -displayfd has it choose a free display and print it;
  // -noreset keeps what the root window is told when a client goes.
  Child xvfb(
      {"Xvfb", "-displayfd", "1", "-screen", "0", "1400x950x24", "-nolisten", "tcp", "-noreset"},
      environment_with("", {}));
  ASSERT_TRUE(xvfb.started());
  auto number = xvfb.line(20s);
  ASSERT_TRUE(number && !number->empty()) << "the X server did not start";
  const std::string display = ":" + *number;
  if (extents_understood) {
    ASSERT_TRUE(announce_frame_extents(display));
  }
  Child compositor({"xcompmgr", "-d", display}, environment_with(display, {}));
  ASSERT_TRUE(compositor.started());

  test::TempDir home;
  const std::filesystem::path done = home / "done";
  Child window({"/proc/" + std::to_string(::getpid()) + "/exe"},
               environment_with(display, {"TW_SHADOW_CHILD=" + done.string(),
                                          "XDG_DATA_HOME=" + (home / "data").string(),
                                          "XDG_CACHE_HOME=" + (home / "cache").string()}));
  ASSERT_TRUE(window.started());
  auto line = window.line(90s);
  ASSERT_TRUE(line) << "the window did not report";
  auto facts = parse_strict(*line);
  ASSERT_TRUE(facts) << *line;
  const Json& f = *facts;
  ASSERT_EQ(f["composited"], true) << f;

  // Without the shadow, the window is just the page: GTK's solid border would be a frame.
  Extents e{0, 0, 0, 0};
  auto extents = frame_extents(display, f["xid"].get<uint64_t>());
  if (extents_understood) {
    ASSERT_TRUE(extents) << "no _GTK_FRAME_EXTENTS on the window: " << f;
    e = *extents;
    EXPECT_GT(e.left, 0);
    EXPECT_GT(e.right, 0);
    EXPECT_GT(e.top, 0);
    EXPECT_GT(e.bottom, 0);
  } else {
    EXPECT_FALSE(extents);
  }

  // The X window is the page plus the shadow around it: no title bar, no border.
  auto size = x_window_size(display, f["xid"].get<uint64_t>());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, f["viewSize"]["width"].get<int>() + e.left + e.right);
  EXPECT_EQ(size->second, f["viewSize"]["height"].get<int>() + e.top + e.bottom);
  EXPECT_EQ(f["viewSize"], f["windowSize"]) << f;

  // The page is told of a frameless window that its view fills.
  EXPECT_EQ(f["decorated"], false) << f;
  EXPECT_EQ(f["inner"], f["page"]) << f;
  EXPECT_EQ(f["webviewSize"], f["page"]) << f;
  EXPECT_EQ(f["outer"], f["page"]) << f;
  EXPECT_EQ(f["webviewPosition"], (Json{{"x", 0}, {"y", 0}})) << f;
  EXPECT_EQ(f["innerPosition"], f["outerPosition"]) << f;

  // TW_SHADOW_SCREENSHOT keeps a picture of the screen, to look at the shadow.
  if (const char* shot = std::getenv("TW_SHADOW_SCREENSHOT"); shot && extents_understood) {
    output_of({"import", "-display", display, "-window", "root", shot});
  }
  test::write_file(done, "");
  EXPECT_EQ(window.wait(20s), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowShadow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ExtentsUnderstood" : "ExtentsNotUnderstood";
                         });

}  // namespace
}  // namespace tw
