// The shell's own page script in a real WebKitGTK window under the test X server: the launch
// token stays out of reach of a hostile page, and presses on drag regions reach the shell as
// the window commands they stand for.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "lib/dispatcher.hpp"
#include "lib/run.hpp"
#include "shell/app_impl.hpp"
#include "shell/page_loop.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::pump_until;
using test::run_in_page;

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>page script</title>
<style>body { margin: 0 } #bar { height: 60px } #child { display: inline-block; width: 80px }</style>
</head>
<body>
<div id="bar" data-drag-region="true">bar <span id="child">child</span></div>
<div id="plain" style="height:60px">plain</div>
<script>
  // What the page's own handlers see of presses: target, click count, and whether the
  // default action was already stopped.
  window.presses = [];
  const note = (where) => (e) =>
      presses.push({ where, id: e.target.id, count: e.detail, button: e.button,
                     stopped: e.defaultPrevented });
  addEventListener("mousedown", note("window"), true);
  document.addEventListener("mousedown", note("document"));
</script>
</body></html>)";

// A function-local static, so the page is compressed on the first call only and every later call
// returns that same vector for the rest of the run.
const std::vector<unsigned char>& page_stream() {
  static const std::vector<unsigned char> stream = test::brotli(kPage);
  return stream;
}

// One window command that reached a recording facility in place of the window: the command name
// and the arguments the page's script sent with it.
struct Recorded {
  std::string command;
  Json args;
};

// One app serves every test of the suite, so page state (window.presses, window.outcome),
// recorded_ and held_ carry from test to test; SetUp clears only recorded_, and tests that count
// on held_ take its value first.
class PageScript : public ::testing::Test {
 protected:
  // The data directory must exist before launch, which reads data_->path() for the shell's data
  // dir.
  static void SetUpTestSuite() {
    data_ = new test::TempDir();
    app_ = launch().release();
  }
  // The app goes before the temporary directory it uses as its data dir.
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    delete data_;
  }
  void SetUp() override {
    // launch returns null after reporting why, so each test then stops here instead of
    // dereferencing a null app.
    ASSERT_NE(app_, nullptr);
    recorded_.clear();
  }

  // Builds the app step by step and returns null at the first step that fails, after recording the
  // failure; the app serves kPage as its only asset and has three window facilities swapped for
  // test doubles.
  static std::unique_ptr<App> launch() {
    auto state = make_app_state();
    if (!state) {
      ADD_FAILURE() << state.error();
      return nullptr;
    }
    AppBuilder builder = make_app_builder(*state);
    ShellOptions options;
    options.data_dir = DataDir::at(data_->path());
    builder.options(options);
    // The init-capture copies the state out of the local result, which ends when launch returns,
    // so the handler keeps its own copy for as long as the app lives.
    builder.invoke_handler([s = *state](OwnCommandCall& call) { return invoke_handler(call, s); });
    auto config = build_app_config(generated_context_data(),
                                   BuildValues{build::kUpdateBase, build::kUpdaterPubkey});
    if (!config) {
      ADD_FAILURE() << config.error();
      return nullptr;
    }
    // Static so the table outlives launch, since the asset table is built over it.
    static EmbeddedFile files[] = {{"/index.html", page_stream()}};
    config->assets = AssetTable(files, "");
    auto app = builder.build(std::move(*config));
    if (!app) {
      ADD_FAILURE() << app.error();
      return nullptr;
    }
    // The window commands the drag regions send are recorded instead of moving the window.
    for (const char* name :
         {"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"}) {
      (*app)->impl().facilities[name] = [](FacilityCall& call) {
        // recorded_ is a static member, so the captureless lambda reaches it; answering with null
        // lets the page's invoke resolve.
        recorded_.push_back({call.command, call.args});
        call.respond(Json(nullptr));
      };
    }
    // A call the shell takes and never answers, as a window closing leaves the calls in flight.
    (*app)->impl().facilities["plugin:window|minimize"] = [](FacilityCall&) { ++held_; };
    // On failure the built app is destroyed here, as the unique_ptr leaves scope.
    if (!test::start_and_load(**app)) return nullptr;
    return std::move(*app);
  }

  // Runs body as a script in the loaded page and returns the script's result as Json.
  Json page(const std::string& body) { return test::page_value(*app_, body); }

  static inline test::TempDir* data_ = nullptr;
  static inline App* app_ = nullptr;
  static inline std::vector<Recorded> recorded_;
  static inline int held_ = 0;
};

// Replaces what a page can reach with recorders that pass every call through, makes calls of
// every kind, puts everything back and reports where the token showed up. The script the test
// runs knows the token only to look for it.
constexpr std::string_view kHostilePage = R"(
  const shell = window.__TARNWICK__;
  const leaks = [];
  let hooked = 0;
  const R = Reflect, ownNames = Object.getOwnPropertyNames, ownDescriptor =
      Object.getOwnPropertyDescriptor, defineProperty = Object.defineProperty;
  let busy = false;
  const look = (where, value) => {
    if (busy) return;
    busy = true;
    try {
      hooked++;
      if (typeof value === "string") {
        if (value.includes(TOKEN)) leaks.push(where);
      } else if (value !== null && (typeof value === "object" || typeof value === "function") &&
                 value !== window && value !== document) {
        for (const key of ownNames(value)) {
          const d = ownDescriptor(value, key);
          if (d && typeof d.value === "string" && d.value.includes(TOKEN)) leaks.push(where + "." + key);
        }
      }
    } finally {
      busy = false;
    }
  };
  const undo = [];
  const replace = (owner, name, make) => {
    const before = ownDescriptor(owner, name);
    undo.push(() => before ? defineProperty(owner, name, before) : delete owner[name]);
    defineProperty(owner, name, { configurable: true, writable: true, value: make(before && before.value) });
  };
  const recorder = (where, original) => function (...args) {
    look(where + " this", this);
    for (let i = 0; i < args.length; i++) look(where + " arg", args[i]);
    return R.apply(original, this, args);
  };
  const accessor = (owner, name, value) => {
    const before = ownDescriptor(owner, name);
    undo.push(() => before ? defineProperty(owner, name, before) : delete owner[name]);
    defineProperty(owner, name, { configurable: true,
        get() { look("get " + name, this); return value; },
        set(v) { look("set " + name, v); } });
  };
  // Keys of its own that none of the accessors below name.
  const results = {};
  try {
    replace(Object.prototype, "toJSON", () => function () { look("Object toJSON", this); return this; });
    replace(Array.prototype, "toJSON", () => function () { look("Array toJSON", this); return [...this]; });
    replace(JSON, "stringify", (f) => recorder("JSON.stringify", f));
    replace(JSON, "parse", (f) => recorder("JSON.parse", f));
    replace(window, "String", (f) => recorder("String", f));
    for (const name of ["concat", "slice", "replace", "toString", "split"])
      replace(String.prototype, name, (f) => recorder("String " + name, f));
    for (const name of ["join", "map", "push"])
      replace(Array.prototype, name, (f) => recorder("Array " + name, f));
    for (const name of ["then", "catch"])
      replace(Promise.prototype, name, (f) => recorder("Promise " + name, f));
    replace(Promise, "reject", (f) => recorder("Promise.reject", f));
    accessor(Promise.prototype, "constructor", Promise);
    for (const name of ["get", "set", "delete"])
      replace(Map.prototype, name, (f) => recorder("Map " + name, f));
    for (const name of ["call", "apply", "bind"])
      replace(Function.prototype, name, (f) => recorder("Function " + name, f));
    for (const name of ["token", "cmd", "args", "bytes", "label", "then"])
      accessor(Object.prototype, name, undefined);

    const got = [];
    const handler = shell.transformCallback((m) => got.push(m.payload));
    results.listen = await shell.invoke("plugin:event|listen",
        { event: "test://ping", target: { kind: "Any" }, handler });
    await shell.invoke("plugin:event|emit", { event: "test://ping", payload: { n: 1 } });
    results.version = await shell.invoke("plugin:app|version", {});
    results.fromBytes = await shell.invoke("plugin:app|version", new Uint8Array([1, 2, 3]));
    results.searches = await shell.invoke("get_recent_searches");
    results.refused = await shell.invoke("plugin:window|hide", { label: "main" }).catch((e) => e);
    results.bad = await shell.invoke("check_dir_writable", {}).catch((e) => typeof e);
    await new Promise((ok) => setTimeout(ok, 100));
    results.got = got;
  } finally {
    while (undo.length) undo.pop()();
  }
  for (const key of ownNames(shell)) {
    const value = shell[key];
    if (typeof value === "function") look("source of " + key, Function.prototype.toString.call(value));
  }
  return { leaks, hooked, results };
)";

// The token is written into the script as a JSON string literal: a token abc becomes "abc", quotes
// included, so each TOKEN in the script becomes a string expression that look() can search for.
TEST_F(PageScript, AHostilePageNeverSeesTheToken) {
  std::string body(kHostilePage);
  const std::string token = dump_compact(Json(app_->impl().token));
  // Each replacement removes one TOKEN, so the search from the start ends once no placeholder is
  // left.
  for (size_t at; (at = body.find("TOKEN")) != std::string::npos;)
    body.replace(at, 5, token);
  Json r = page(body);
  // No hook saw the token, either in a string or in an own string property of an object, this
  // value or argument.
  EXPECT_EQ(r["leaks"], Json::array()) << r;
  // Proves the hooks really intercepted calls, so an empty leak list means something rather than
  // coming from hooks that never ran.
  EXPECT_GT(r["hooked"].get<int>(), 0) << r;
  // The bridge works as usual under the page's replacements.
  const Json& results = r["results"];
  EXPECT_EQ(results["version"], "1.0.1") << r;
  // A Uint8Array as arguments gets the same answer as an object.
  EXPECT_EQ(results["fromBytes"], "1.0.1") << r;
  EXPECT_EQ(results["searches"], Json::array()) << r;
  // A command outside the ACL rejects with the shell's message as a plain string.
  EXPECT_EQ(results["refused"], "Command plugin:window|hide not allowed by ACL") << r;
  // The command is allowed, but empty arguments make it fail, and the rejection value is a string
  // rather than an Error.
  EXPECT_EQ(results["bad"], "string") << r;
  EXPECT_EQ(results["got"], Json::parse(R"([{"n":1}])")) << r;
}

// The page hooks Object.prototype.toJSON while making its own call, then posts whatever it caught
// from a sandboxed frame of no origin straight to the message handler.
TEST_F(PageScript, ASandboxedFrameGetsNothingThePageCouldSteal) {
  Json r = page(R"(
    // What the page steals, if anything, it hands to a frame of no origin, which calls with it.
    let stolen = "";
    Object.prototype.toJSON = function () {
      if (typeof this.token === "string") stolen = this.token;
      return this;
    };
    const mine = await window.__TARNWICK__.invoke("plugin:app|version", {});
    delete Object.prototype.toJSON;
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.srcdoc = `<script>
      window.webkit.messageHandlers.tarnwick.postMessage(JSON.stringify(
          { cmd: "plugin:app|version", args: {}, token: ${JSON.stringify(stolen)} }))
        .then((t) => parent.postMessage(t, "*"), (e) => parent.postMessage(String(e), "*"));
    </scr` + `ipt>`;
    const answer = new Promise((ok) => addEventListener("message", (e) => ok(e.data)));
    document.body.appendChild(frame);
    const fromFrame = await answer;
    frame.remove();
    return { mine, stole: stolen !== "", fromFrame };
  )");
  EXPECT_EQ(r["mine"], "1.0.1");
  // The hook never saw an object with a string token property.
  EXPECT_EQ(r["stole"], false);
  // The frame sends an empty token, since nothing was stolen, and its call is refused by the ACL;
  // the reply reaches the frame as JSON text, not as the value.
  EXPECT_EQ(r["fromFrame"],
            R"({"ok":false,"error":"Command plugin:app|version not allowed by ACL"})");
}

TEST_F(PageScript, ACallTheWindowLeavesUnansweredFailsWithOneLine) {
  // held_ is shared by the whole suite, so only a rise past this value shows that this test's call
  // arrived.
  const int before = held_;
  // The script does not await; the outcome is written into window.outcome whenever the promise
  // settles.
  page(R"(
    window.outcome = null;
    window.__TARNWICK__.invoke("plugin:window|minimize", { label: "main" }).then(
        (value) => { outcome = { value }; },
        (error) => { outcome = { type: typeof error, error: error instanceof Error ? error.message : error }; });
  )");
  ASSERT_TRUE(pump_until([&] { return held_ > before; }));
  // What the window's closing does to the calls in flight: their replies go unanswered.
  MainQueue& queue = *app_->impl().queue;
  // Detaching and reattaching the queue to the same view is what a window closing does to calls
  // still in flight; the pending minimize is then rejected rather than left waiting.
  queue.detach();
  queue.attach(app_->impl().main.view);
  Json outcome;
  // Polls the page until a handler has written outcome; a run that fails or still finds null keeps
  // the loop going.
  ASSERT_TRUE(pump_until([&] {
    auto r = run_in_page(*app_, "return outcome;");
    if (r) outcome = *r;
    return r && !outcome.is_null();
  }));
  // The rejection carries a single-line string rather than an Error object.
  EXPECT_EQ(
      outcome,
      (Json{{"type", "string"},
            {"error", "Command plugin:window|minimize got no answer: the window was closed"}}));
}

// ---- presses through the web view's own event handling ----

// Hands the web view a button event as the X server would, at a point of the page.
void feed_button(WebKitWebView* view, GdkEventType type, guint button, double x, double y,
                 guint32 time) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkEvent* event = gdk_event_new(type);
  // gdk_event_free releases the event's window, so the event takes its own reference here to keep
  // the view's window alive.
  event->button.window = GDK_WINDOW(g_object_ref(window));
  // Marks the event as synthesised rather than coming from the server.
  event->button.send_event = TRUE;
  event->button.time = time;
  event->button.x = x;
  event->button.y = y;
  int root_x = 0, root_y = 0;
  // x and y are relative to the view's window; the root coordinates are derived from them,
  // truncated to whole pixels.
  gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  event->button.x_root = root_x;
  event->button.y_root = root_y;
  event->button.button = button;
  // A release carries the button-1 mask as held state; a press carries no state.
  event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  // The event gets the default seat's pointer as its device.
  gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  // Delivers the event synchronously to the view's own handlers, where the shell and then the page
  // see it.
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

TEST_F(PageScript, DragRegionsTakeSingleAndDoublePressesOnTheirOwnSurface) {
  // Each point is 30 px in from an element's left edge, at its vertical middle; the bar's point is
  // 100 px right of the child's, so at child.left + 130 it lies beyond the 80 px wide child and on
  // the bar's own surface.
  Json boxes = page(R"(
    const at = (id) => { const r = document.getElementById(id).getBoundingClientRect();
                         return [r.left + 30, r.top + r.height / 2]; };
    // Clear of the window's resize edges, which the shell takes before the page.
    return { bar: [at("child")[0] + 100, at("bar")[1]], child: at("child"), plain: at("plain") };
  )");
  WebKitWebView* view = app_->impl().main.view;
  guint32 time = 1000;
  // A burst of presses at one point, 60 ms apart; bursts are far apart in time.
  auto presses = [&](const Json& point, int count, guint button = GDK_BUTTON_PRIMARY) {
    // 5000 ms between bursts keeps one burst's presses from counting as further clicks of the one
    // before; within a burst, presses come 60 ms apart, as press and release are 30 ms apart.
    time += 5000;
    for (int i = 0; i < count; ++i) {
      feed_button(view, GDK_BUTTON_PRESS, button, point[0].get<double>(), point[1].get<double>(),
                  time);
      time += 30;
      feed_button(view, GDK_BUTTON_RELEASE, button, point[0].get<double>(), point[1].get<double>(),
                  time);
      time += 30;
    }
  };
  // The six bursts are a single, double and triple press on the bar, then a single press on the
  // child, on plain, and a secondary-button press on the bar.
  presses(boxes["bar"], 1);
  presses(boxes["bar"], 2);
  presses(boxes["bar"], 3);
  presses(boxes["child"], 1);
  presses(boxes["plain"], 1);
  presses(boxes["bar"], 1, GDK_BUTTON_SECONDARY);
  // The page notes the last burst's press; by then every command sent before it has arrived.
  ASSERT_TRUE(pump_until([&] {
    auto seen = run_in_page(*app_, "return presses.filter((p) => p.where === 'window').length;");
    return seen && seen->get<int>() >= 4;
  })) << page("return presses;");
  // The predicate never holds, so this keeps the loop running for the whole 300 ms, giving any
  // late command time to be recorded.
  pump_until([] { return false; }, 300ms);

  std::vector<std::string> commands;
  for (const auto& [command, args] : recorded_) {
    commands.push_back(command);
    // Every recorded command names the main window and nothing more.
    EXPECT_EQ(args, (Json{{"label", "main"}})) << command;
  }
  // Single press: drag. Double press: drag, then maximize. Triple press: the third is the page's.
  EXPECT_EQ(commands, (std::vector<std::string>{
                          "plugin:window|start_dragging",
                          "plugin:window|start_dragging",
                          "plugin:window|internal_toggle_maximize",
                          "plugin:window|start_dragging",
                          "plugin:window|internal_toggle_maximize",
                      }));
  // What reached the page's own listeners: only the presses the shell did not take, each
  // still with its default action.
  Json seen = page("return presses.filter((p) => p.where === 'window');");
  const Json want = Json::parse(R"([
    {"where":"window","id":"bar","count":3,"button":0,"stopped":false},
    {"where":"window","id":"child","count":1,"button":0,"stopped":false},
    {"where":"window","id":"plain","count":1,"button":0,"stopped":false},
    {"where":"window","id":"bar","count":1,"button":2,"stopped":false}
  ])");
  EXPECT_EQ(seen, want);
  // The document-level listener also saw exactly four, so presses the shell took never reached the
  // page's bubbling listeners either.
  EXPECT_EQ(page("return presses.filter((p) => p.where === 'document').length;"), 4);
}

}  // namespace
}  // namespace tw
