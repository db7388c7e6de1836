// The frameless window keeps its shadow where GTK can draw one: a composited screen whose
// window manager takes GTK's frame extents; elsewhere it is the page alone, with no border.
// Each case starts an X server of its own with a compositing manager (so other suites on the
// shared display keep an uncomposited screen), opens the program's window there in a child
// process and looks at the window from outside with xprop and xwininfo.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "lib/run.hpp"
#include "shell/app_impl.hpp"
#include "shell/child_process.hpp"
#include "shell/page_loop.hpp"
#include "shell/program_window.hpp"
#include "support/support.hpp"

// From <gdk/gdkx.h>, whose Xlib macros (None, Bool, Status) would break the headers here.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::environment_with;
using test::output_of;

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>shadow</title>
<style>html, body { margin: 0; height: 100%; background: #2f6fdf; }</style></head>
<body></body></html>)";

// ---- the child: the program's window on the composited display ----

// What the window shows of itself, on one line of standard output; then the window stays
// until the file named by TW_SHADOW_CHILD exists.
struct ShadowChild {
  ShadowChild() {
    const char* done = std::getenv("TW_SHADOW_CHILD");
    if (!done) return;
    if (!gtk_init_check(nullptr, nullptr)) end_process(3);
    // The compositing manager may still be starting.
    test::pump_until([] { return gdk_screen_is_composited(gdk_screen_get_default()); });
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
    test::pump_until([done] { return std::filesystem::exists(done); });
    end_process(0);
  }
} shadow_child;

// ---- the suite ----

// No window manager runs on the suite's X server: the suite announces on its root window, as a
// compositing window manager does, that GTK's frame extents are understood there. The display
// stays open until the process ends: GDK 3 closing a display it opened leaves that display's
// screen and windows holding one another, unreachable, which the leak check would report.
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
  std::optional<Child> xvfb;
  const std::string display = test::start_x_server(xvfb, "1400x950");
  ASSERT_FALSE(display.empty());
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
  // The child waits in turn for the compositing manager, its window and its page, each up to
  // the failure bound.
  auto line = window.line(3 * test::kFailureBound);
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
  EXPECT_EQ(window.wait(test::kFailureBound), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowShadow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ExtentsUnderstood" : "ExtentsNotUnderstood";
                         });

}  // namespace
}  // namespace tw
