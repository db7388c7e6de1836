// The window gives the page its size in CSS pixels however the desktop scales: the web view
// zooms the page by the text scale (GDK_DPI_SCALE, the font DPI), so the window's size at start
// and its minimum are taken times that zoom, and capped to a screen too small for them; the
// device scale (GDK_SCALE) GTK handles itself. Each case starts an X server of its own with
// the screen it needs and opens the program's window there in a child process, since GTK reads
// these settings once, when it starts.
#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lib/run.hpp"
#include "shell/app_impl.hpp"
#include "shell/child_process.hpp"
#include "shell/page_loop.hpp"
#include "shell/program_window.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>zoom</title>
<style>html, body { margin: 0; height: 100%; }</style></head>
<body></body></html>)";

// ---- the child: the program's window on the case's display ----

// The page's own size in CSS pixels once it has settled: two readings a little apart agree.
Json settled_page_size(App& app) {
  Json last;
  const auto end = std::chrono::steady_clock::now() + test::kFailureBound;
  while (std::chrono::steady_clock::now() < end) {
    test::pump_until([] { return false; }, 250ms);
    auto r = test::run_in_page(app, R"(
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      return { width: innerWidth, height: innerHeight };
    )");
    if (!r) return Json(r.error());
    if (*r == last) return last;
    last = *r;
  }
  return last;
}

// The page's size once the window has been asked to shrink to nothing.
Json smallest_page_size(App& app) {
  gtk_window_resize(GTK_WINDOW(app.impl().main.window), 1, 1);
  return settled_page_size(app);
}

// What the page gets, on one line of standard output: at start, at the window's smallest and,
// with TW_ZOOM_CHILD_DPI, at its smallest again after the font DPI changed to that value.
struct ZoomChild {
  ZoomChild() {
    if (!std::getenv("TW_ZOOM_CHILD")) return;
    if (!gtk_init_check(nullptr, nullptr)) end_process(3);
    auto w = test::open_program_window(kPage, DataDir::from_environment());
    if (!w->app) end_process(4);
    App& app = *w->app;
    GtkWidget* window = app.impl().main.window;
    test::pump_until([&] { return gtk_widget_get_mapped(window) != 0; });
    Json facts;
    facts["start"] = settled_page_size(app);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    facts["startWindow"] = Json{{"width", width}, {"height", height}};
    facts["smallest"] = smallest_page_size(app);
    if (const char* dpi = std::getenv("TW_ZOOM_CHILD_DPI")) {
      g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", std::atoi(dpi) * 1024, nullptr);
      facts["changedSmallest"] = smallest_page_size(app);
    }
    std::printf("%s\n", dump_compact(facts).c_str());
    std::fflush(stdout);
    end_process(0);
  }
} zoom_child;

// ---- the suite ----

struct Size {
  int width, height;
};

struct ZoomCase {
  const char* name;
  std::vector<std::string> scaling;  // GDK_DPI_SCALE / GDK_SCALE settings
  const char* screen;
  Size start;     // the page's size at start, in CSS pixels
  Size smallest;  // and at the window's smallest
};

const std::array<ZoomCase, 5> kCases = {{
    {"Unscaled", {}, "1600x1000", {1100, 760}, {820, 560}},
    // 1375x950 and 1025x700 pixels.
    {"TextScale125", {"GDK_DPI_SCALE=1.25"}, "1600x1000", {1100, 760}, {820, 560}},
    {"TextScale150", {"GDK_DPI_SCALE=1.5"}, "1920x1200", {1100, 760}, {820, 560}},
    // 1650x1140 capped to the screen's 1280x800; the minimum's 840 pixels high capped too.
    {"TextScale150SmallScreen", {"GDK_DPI_SCALE=1.5"}, "1280x800", {853, 533}, {820, 533}},
    // The device scale is GTK's: 1100x760 logical pixels on a screen of 1200x800.
    {"DeviceScale2", {"GDK_SCALE=2"}, "2400x1600", {1100, 760}, {820, 560}},
}};

void PrintTo(const ZoomCase& c, std::ostream* os) {
  *os << c.name;
}

// Zoomed sizes are whole device pixels, so the page's may be a CSS pixel short of the mark.
void expect_size(const Json& got, Size want, const std::string& what) {
  ASSERT_TRUE(got.is_object()) << what << ": " << got;
  EXPECT_NEAR(got["width"].get<int>(), want.width, 1) << what << ": " << got;
  EXPECT_NEAR(got["height"].get<int>(), want.height, 1) << what << ": " << got;
}

// The child's report: its first line that is a JSON object.
std::optional<Json> report_of(test::Child& child) {
  // The child waits in turn for its window, its page and three settled sizes, each up to the
  // failure bound.
  while (auto line = child.line(5 * test::kFailureBound)) {
    if (!line->starts_with("{")) continue;
    if (auto facts = parse_strict(*line)) return *facts;
  }
  return std::nullopt;
}

class WindowZoom : public ::testing::TestWithParam<ZoomCase> {
 protected:
  std::optional<Json> run_child(const std::vector<std::string>& extra) {
    display_ = test::start_x_server(server_, GetParam().screen);
    if (display_.empty()) return std::nullopt;
    std::vector<std::string> env = test::environment_with(
        display_, {"TW_ZOOM_CHILD=1", "XDG_DATA_HOME=" + (home_ / "data").string(),
                   "XDG_CACHE_HOME=" + (home_ / "cache").string()});
    env.insert(env.end(), extra.begin(), extra.end());
    window_.emplace(std::vector<std::string>{"/proc/" + std::to_string(::getpid()) + "/exe"}, env);
    if (!window_->started()) return std::nullopt;
    auto facts = report_of(*window_);
    if (!facts) ADD_FAILURE() << "the window did not report";
    if (window_->wait(test::kFailureBound) != 0)
      ADD_FAILURE() << "the window's process did not end well";
    return facts;
  }

  test::TempDir home_;
  std::optional<test::Child> server_;
  std::optional<test::Child> window_;
  std::string display_;
};

TEST_P(WindowZoom, ThePageGetsItsOwnSizeAndNoLess) {
  const ZoomCase& c = GetParam();
  auto facts = run_child(c.scaling);
  ASSERT_TRUE(facts);
  expect_size((*facts)["start"], c.start, "at start");
  expect_size((*facts)["smallest"], c.smallest, "at the smallest");
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowZoom, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ZoomCase>& info) {
                           return std::string(info.param.name);
                         });

// A text scale changed while the program runs zooms the page at once; the window's minimum
// follows it, so the page still gets no less than its own.
class WindowZoomChange : public WindowZoom {};

TEST_P(WindowZoomChange, TheMinimumFollowsTheTextScale) {
  auto facts = run_child({"TW_ZOOM_CHILD_DPI=120"});
  ASSERT_TRUE(facts);
  expect_size((*facts)["smallest"], {820, 560}, "before the change");
  expect_size((*facts)["changedSmallest"], {820, 560}, "after the change");
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowZoomChange, ::testing::Values(kCases[0]),
                         [](const ::testing::TestParamInfo<ZoomCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tw
