// Every facility command the window is granted has a body, and the window, web-view and
// application commands answer in the real window with the shapes the page is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>

#include "lib/run.hpp"
#include "shell/app_impl.hpp"
#include "shell/page_loop.hpp"
#include "shell/program_window.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

// Facilities the shell does not build although the permission list grants them: the page never
// calls them (menus, tray icons, images and path helpers are no part of a backup tool's one
// window), so their commands answer "Command … not found", as the README says.
constexpr std::array<std::string_view, 4> kNotBuilt = {"menu", "tray", "image", "path"};

// Strips the "plugin:" prefix and keeps the text before the first '|', so
// "plugin:window|inner_size" gives "window". A name without the prefix gives an empty string. A
// name with no '|' keeps everything after the prefix, because find returns npos.
std::string facility_of(std::string_view full_name) {
  constexpr std::string_view prefix = "plugin:";
  if (!full_name.starts_with(prefix)) return {};
  full_name.remove_prefix(prefix.size());
  return std::string(full_name.substr(0, full_name.find('|')));
}

// Builds the real app from the generated context and the build values, then checks each granted
// command against the app's facility table. Commands of a facility in kNotBuilt must have no body,
// and every other command must have one.
TEST(GrantedCommands, EachHasABodyButTheFacilitiesLeftOut) {
  auto state = make_app_state();
  ASSERT_TRUE(state) << state.error();
  auto config = build_app_config(generated_context_data(),
                                 BuildValues{build::kUpdateBase, build::kUpdaterPubkey});
  ASSERT_TRUE(config) << config.error();
  auto app = make_app_builder(*state).build(std::move(*config));
  ASSERT_TRUE(app) << app.error();
  const auto& built = (*app)->impl().facilities;
  const auto& granted = (*app)->config().permissions.commands();
  ASSERT_FALSE(granted.empty());

  // Counts the granted commands of each left-out facility. The last loop reads it with operator[],
  // which inserts 0 for a facility never seen, so that facility fails EXPECT_GT.
  std::map<std::string, int> left_out;
  for (const std::string& name : granted) {
    const std::string facility = facility_of(name);
    // An empty facility means the granted name lacked the "plugin:" prefix, and it could never be
    // matched against kNotBuilt.
    ASSERT_FALSE(facility.empty()) << name;
    const bool has_body = built.find(name) != built.end();
    if (std::find(kNotBuilt.begin(), kNotBuilt.end(), facility) != kNotBuilt.end()) {
      ++left_out[facility];
      EXPECT_FALSE(has_body) << name << " has a body: its facility is no longer left out";
    } else {
      EXPECT_TRUE(has_body) << name << " is granted but answers \"Command " << name
                            << " not found\"";
    }
  }
  // Each facility named as left out is one the list really grants.
  for (std::string_view facility : kNotBuilt) {
    EXPECT_GT(left_out[std::string(facility)], 0) << facility;
  }
}

// The generated configuration's one window asks for a shadow. Each row then swaps in a one-window
// document: "shadow": false is read as false, a missing key defaults to true, and a string is
// rejected with the exact error text.
TEST(WindowConfig, TheShadowSettingIsRead) {
  auto config = build_app_config(generated_context_data(),
                                 BuildValues{build::kUpdateBase, build::kUpdaterPubkey});
  ASSERT_TRUE(config) << config.error();
  ASSERT_EQ(config->windows.size(), 1u);
  EXPECT_TRUE(config->windows[0].shadow);

  struct Row {
    std::string_view window;
    bool ok;
    bool shadow;
  };
  constexpr std::array<Row, 3> rows = {{
      {R"({"label": "main", "shadow": false})", true, false},
      {R"({"label": "main"})", true, true},
      {R"({"label": "main", "shadow": "yes"})", false, false},
  }};
  for (const auto& [window, ok, shadow] : rows) {
    // Starts from fresh generated data for every row, so config_json is the only thing that
    // differs between rows.
    ContextData data = generated_context_data();
    const std::string doc =
        R"({"productName": "Tarnwick", "app": {"windows": [)" + std::string(window) + "]}}";
    data.config_json = doc;
    auto read = build_app_config(data, BuildValues{build::kUpdateBase, build::kUpdaterPubkey});
    // ASSERT stops the test when success differs from the row's expectation, so read->windows is
    // never read from a failed result.
    ASSERT_EQ(read.has_value(), ok) << window;
    if (ok) {
      EXPECT_EQ(read->windows[0].shadow, shadow) << window;
    } else {
      EXPECT_EQ(
          read.error(),
          "configuration: window: `shadow`: invalid type: string \"yes\", expected a boolean");
    }
  }
}

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>commands</title>
<style>html, body { margin: 0; height: 100%; }</style></head>
<body><p>window commands</p></body></html>)";

// Every test in the suite shares one program window. It opens once, with a temporary data
// directory, and is kept as a raw pointer released from its owner.
class WindowCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new test::TempDir();
    window_ = test::open_program_window(kPage, DataDir::at(data_->path())).release();
  }
  static void TearDownTestSuite() {
    // The window is deleted before the directory that was its data directory, so the directory
    // outlives the app that uses it.
    delete window_;
    window_ = nullptr;
    delete data_;
  }
  // If the window failed to open, each test fails here instead of dereferencing a null app.
  void SetUp() override { ASSERT_TRUE(window_ && window_->app); }
  App& app() { return *window_->app; }

  // Runs body as script in the loaded page and returns the value it resolves to, as Json.
  Json page(const std::string& body) { return test::page_value(app(), body); }

  static inline test::TempDir* data_ = nullptr;
  static inline test::ProgramWindow* window_ = nullptr;
};

// Each probe gives {ok, value} or {error} so rejections are compared as they arrive.
constexpr std::string_view kProbe = R"(
  const probe = (cmd, args = {}) => window.__TARNWICK__.invoke(cmd, args).then(
      (value) => ({ ok: value }), (error) => ({ error }));
)";

// Checks the shape of one monitor. The name is a string or null, both size dimensions are
// positive, the position is numeric, the work area is no wider than the monitor, and the scale
// factor is at least 1.
void expect_monitor(const Json& m) {
  ASSERT_TRUE(m.is_object()) << m;
  EXPECT_TRUE(m["name"].is_string() || m["name"].is_null()) << m;
  EXPECT_GT(m["size"]["width"].get<int>(), 0) << m;
  EXPECT_GT(m["size"]["height"].get<int>(), 0) << m;
  EXPECT_TRUE(m["position"]["x"].is_number() && m["position"]["y"].is_number()) << m;
  EXPECT_TRUE(m["workArea"]["position"]["x"].is_number()) << m;
  EXPECT_GT(m["workArea"]["size"]["width"].get<int>(), 0) << m;
  EXPECT_LE(m["workArea"]["size"]["width"].get<int>(), m["size"]["width"].get<int>()) << m;
  EXPECT_GE(m["scaleFactor"].get<double>(), 1.0) << m;
}

// The "inside" point uses x + 10.5 because x is parsed as f64, so fractions must be accepted. A
// point far off every screen answers ok: null, not an error. The other probes cover a string
// coordinate, a missing y and an unknown label.
TEST_F(WindowCommands, MonitorsAreListedAndFoundByPoint) {
  Json r = page(std::string(kProbe) + R"(
    const all = await probe("plugin:window|available_monitors", { label: "main" });
    const first = all.ok[0];
    return {
      all,
      current: await probe("plugin:window|current_monitor", { label: "main" }),
      primary: await probe("plugin:window|primary_monitor", { label: "main" }),
      inside: await probe("plugin:window|monitor_from_point",
          { label: "main", x: first.position.x + 10.5, y: first.position.y + 10 }),
      outside: await probe("plugin:window|monitor_from_point",
          { label: "main", x: -100000, y: -100000 }),
      text: await probe("plugin:window|monitor_from_point", { label: "main", x: "1", y: 2 }),
      missing: await probe("plugin:window|monitor_from_point", { label: "main", x: 1 }),
      otherWindow: await probe("plugin:window|available_monitors", { label: "other" }),
    };
  )");
  ASSERT_TRUE(r["all"]["ok"].is_array()) << r;
  ASSERT_FALSE(r["all"]["ok"].empty()) << r;
  for (const Json& m : r["all"]["ok"])
    expect_monitor(m);
  const Json& first = r["all"]["ok"][0];

  // The test's X server has one screen; its monitor is the whole root window.
  GdkWindow* root = gdk_get_default_root_window();
  // The root window's size is in logical pixels and monitors report physical ones, so 1280 wide at
  // scale 2 is expected as 2560.
  const int scale = gdk_window_get_scale_factor(root);
  EXPECT_EQ(first["size"], (Json{{"width", gdk_window_get_width(root) * scale},
                                 {"height", gdk_window_get_height(root) * scale}}));
  EXPECT_EQ(r["current"]["ok"], first) << r;
  // A primary monitor may be unset, and then the command answers null.
  EXPECT_TRUE(r["primary"]["ok"].is_null() || r["primary"]["ok"] == first) << r;
  EXPECT_EQ(r["inside"]["ok"], first) << r;
  EXPECT_EQ(r["outside"], (Json{{"ok", nullptr}})) << r;
  EXPECT_EQ(r["text"]["error"],
            "invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", "
            "expected f64");
  EXPECT_EQ(r["missing"]["error"],
            "invalid args `y` for command `monitor_from_point`: command monitor_from_point "
            "missing required key y");
  EXPECT_EQ(r["otherWindow"], (Json{{"error", "window not found"}}));
}

TEST_F(WindowCommands, TheCursorIsWhereThePointerWent) {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  ASSERT_NE(pointer, nullptr);
  // Moves the pointer to logical (123, 45). The display sync makes the X server apply the move
  // before the page asks, and at widget scale 2 the answer is (246, 90).
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), 123, 45);
  gdk_display_sync(display);
  Json r = page(std::string(kProbe) + R"(
    return await probe("plugin:window|cursor_position", { label: "main" });
  )");
  const int scale = gtk_widget_get_scale_factor(app().impl().main.window);
  EXPECT_EQ(r, (Json{{"ok", {{"x", 123 * scale}, {"y", 45 * scale}}}}));
}

// The web view sits at (0, 0). Its size, the inner size and the outer size all equal the page's
// CSS size times devicePixelRatio, rounded. Equal inner and outer sizes and positions mean no
// frame is counted around the page.
TEST_F(WindowCommands, TheViewFillsTheWindow) {
  Json r = page(std::string(kProbe) + R"(
    const ratio = window.devicePixelRatio;
    return {
      position: await probe("plugin:webview|webview_position", { label: "main" }),
      size: await probe("plugin:webview|webview_size", { label: "main" }),
      inner: await probe("plugin:window|inner_size", { label: "main" }),
      outer: await probe("plugin:window|outer_size", { label: "main" }),
      innerPosition: await probe("plugin:window|inner_position", { label: "main" }),
      outerPosition: await probe("plugin:window|outer_position", { label: "main" }),
      page: { width: Math.round(innerWidth * ratio), height: Math.round(innerHeight * ratio) },
    };
  )");
  EXPECT_EQ(r["position"], (Json{{"ok", {{"x", 0}, {"y", 0}}}})) << r;
  EXPECT_EQ(r["size"]["ok"], r["page"]) << r;
  EXPECT_EQ(r["inner"]["ok"], r["page"]) << r;
  EXPECT_EQ(r["outer"]["ok"], r["page"]) << r;
  EXPECT_EQ(r["innerPosition"]["ok"], r["outerPosition"]["ok"]) << r;
}

// Both commands answer with their own platform error rather than "not found".
TEST_F(WindowCommands, MobileIdentitiesAnswerTheirOwnError) {
  Json r = page(std::string(kProbe) + R"(
    return [
      await probe("plugin:window|activity_name", { label: "main" }),
      await probe("plugin:window|scene_identifier", { label: "main" }),
    ];
  )");
  EXPECT_EQ(r, (Json{{{"error", "activity_name is only available on Android"}},
                     {{"error", "scene_identifier is only available on iOS"}}}));
}

// Two handlers registered for one event both stay, so the table holds two "back-button" entries. A
// name with a space and a missing handler are both rejected before anything is stored.
TEST_F(WindowCommands, ApplicationListenersComeAndGo) {
  auto& listeners = app().impl().app_listeners;
  Json r = page(std::string(kProbe) + R"(
    const shell = window.__TARNWICK__;
    const handler = shell.transformCallback(() => {});
    const other = shell.transformCallback(() => {});
    const added = [
      await probe("plugin:app|register_listener", { event: "back-button", handler }),
      await probe("plugin:app|register_listener", { event: "back-button", handler: other }),
    ];
    return {
      added, handler, other,
      badName: await probe("plugin:app|register_listener", { event: "back button", handler }),
      noHandler: await probe("plugin:app|register_listener", { event: "back-button" }),
    };
  )");
  EXPECT_EQ(r["added"], (Json{{{"ok", nullptr}}, {{"ok", nullptr}}})) << r;
  EXPECT_EQ(r["badName"]["error"],
            "invalid args `event` for command `register_listener`: Event name must include only "
            "alphanumeric characters, `-`, `/`, `:` and `_`.");
  EXPECT_EQ(r["noHandler"]["error"],
            "invalid args `handler` for command `register_listener`: command register_listener "
            "missing required key handler");
  ASSERT_EQ(listeners.count("back-button"), 2u);

  // The handler id is written into the script as compact JSON, so this second page call removes
  // the same channel that the first call registered.
  Json removed = page(std::string(kProbe) + "return await probe('plugin:app|remove_listener', " +
                      "{ event: 'back-button', channelId: " + dump_compact(r["handler"]) + " });");
  EXPECT_EQ(removed, (Json{{"ok", nullptr}}));
  ASSERT_EQ(listeners.count("back-button"), 1u);
  // Only the entry of the other handler remains.
  EXPECT_EQ(listeners.find("back-button")->second, r["other"].get<int64_t>());

  // A page loaded afresh starts with none.
  webkit_web_view_reload(app().impl().main.view);
  EXPECT_TRUE(test::pump_until([&] { return listeners.empty(); }));
}

}  // namespace
}  // namespace tw
