// The shell in a real WebKitGTK window under the test X server, with a small page of its own:
// calls and their answers, events, the permission check, navigation, the frameless window and
// the page's storage across two launches of a program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "build_settings.hpp"
#include "lib/dispatcher.hpp"
#include "lib/run.hpp"
#include "shell/app_impl.hpp"
#include "shell/facilities.hpp"
#include "shell/page_loop.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::pump_until;
using test::run_in_page;

// At load the page copies the stored "tarnwick-lang" value into window.storedAtLoad, so a launch
// can report what an earlier launch wrote, even after writing a new value itself.
constexpr std::string_view kFixturePage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>fixture</title></head>
<body>
<div id="bar" data-drag-region="true" style="height:40px">bar <span id="child">child</span></div>
<p id="text">fixture page</p>
<script>
  // Web Storage across launches: the page keeps what it finds and, when asked, writes a value.
  window.storedAtLoad = localStorage.getItem("tarnwick-lang");
</script>
</body></html>)";

// The page is compressed once, on first use, and kept in a function-local static, so every call
// returns the same vector for the embedded table to refer to.
const std::vector<unsigned char>& fixture_stream() {
  static const std::vector<unsigned char> stream = test::brotli(kFixturePage);
  return stream;
}

// Records a test failure and returns a default AppConfig when the generated build settings do not
// give a config.
AppConfig fixture_config() {
  auto config = build_app_config(generated_context_data(),
                                 BuildValues{build::kUpdateBase, build::kUpdaterPubkey});
  if (!config) {
    ADD_FAILURE() << config.error();
    return {};
  }
  // The table is static, so it stays alive for as long as the App built from this config.
  static EmbeddedFile files[] = {{"/index.html", fixture_stream()}};
  config->assets = AssetTable(files, "");
  return std::move(*config);
}

// The program's own start-up parts, with a test command that plays a backup run: it sends
// progress events from a thread of its own and answers after the last one.
std::unique_ptr<App> launch(const DataDir& data_dir) {
  // Returns null when any start-up step fails; the steps after this one also record a test failure
  // first.
  auto state = make_app_state();
  if (!state) return nullptr;
  AppBuilder builder = make_app_builder(*state);
  ShellOptions options;
  options.data_dir = data_dir;
  builder.options(options);
  // The handler is created before the App exists, so it reaches the App through this shared slot,
  // which is filled in once build succeeds below.
  auto built = std::make_shared<App*>(nullptr);
  // Returning true marks a command as handled here; every other name goes to the program's own
  // invoke_handler with its copy of the state.
  builder.invoke_handler([s = *state, built](OwnCommandCall& call) {
    if (call.name == "test_channel") {
      // A channel's message comes before the answer of the command that sends it.
      (*built)->send_to_callback(call.args.value("channel", int64_t{0}),
                                 Json{{"event", "Progress"}, {"data", {{"chunk", 3}}}});
      call.respond(Json(nullptr));
      return true;
    }
    if (call.name == "test_run") {
      // The call is copied into a detached thread, so the handler returns at once while the events
      // go out. For i = 50 the payload carries done: true, and respond comes only after that last
      // emit.
      std::thread([call] {
        for (int i = 1; i <= 50; ++i) {
          call.app.emit("download://progress", Json{{"completed", i}, {"done", i == 50}});
        }
        call.respond(Json("finished"));
      }).detach();
      return true;
    }
    return invoke_handler(call, s);
  });

  auto app = builder.build(fixture_config());
  if (!app) {
    ADD_FAILURE() << app.error();
    return nullptr;
  }
  *built = app->get();
  // start_and_load returns false only when start fails. A page that never loads records a failure
  // but still lets the App be returned.
  if (!test::start_and_load(**app)) return nullptr;
  return std::move(*app);
}

class ShellHarness : public ::testing::Test {
 protected:
  // All tests in the suite share one App and one data folder. Whatever a test changes, such as
  // listeners or the window's size, is still there for the tests after it.
  static void SetUpTestSuite() {
    data_ = new test::TempDir();
    app_ = launch(DataDir::at(data_->path())).release();
  }
  // The App is deleted before the data folder it was given.
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    delete data_;
  }
  // Each test stops here, instead of dereferencing null, when the suite's launch failed.
  void SetUp() override { ASSERT_NE(app_, nullptr); }

  Json page(const std::string& body) { return test::page_value(*app_, body); }

  static inline test::TempDir* data_ = nullptr;
  static inline App* app_ = nullptr;
};

// Each probe gives {ok, value} or {error, type} so rejections are compared as they arrive.
constexpr std::string_view kProbe = R"(
  const probe = (cmd, args) => window.__TARNWICK__.invoke(cmd, args).then(
      (value) => ({ ok: value }), (e) => ({ error: e, type: typeof e }));
)";

// Allowed calls resolve to {ok}, and refusals reject with a plain string. For example, a missing
// required key gives the "invalid args" text, and a relative path is refused by reveal_dir itself.
// An unexpected extra key such as "app" does not make get_recent_searches fail.
TEST_F(ShellHarness, InvokeRoundTrips) {
  Json r = page(std::string(kProbe) + R"(
    return [
      await probe("portable_mode"),
      await probe("check_dir_writable", { path: "/no/such/folder" }),
      await probe("check_dir_writable", {}),
      await probe("reveal_dir", { path: "relative" }),
      await probe("no_such_command"),
      await probe("plugin:app|version", {}),
      await probe("get_recent_searches", { app: "ignored" }),
      window.__TARNWICK__.windowLabel,
    ];
  )");
  ASSERT_TRUE(r.is_array()) << r;
  EXPECT_EQ(r[0], (Json{{"ok", false}}));
  EXPECT_EQ(r[1], (Json{{"ok", false}}));
  EXPECT_EQ(r[2], (Json{{"error",
                         "invalid args `path` for command `check_dir_writable`: command "
                         "check_dir_writable missing required key path"},
                        {"type", "string"}}));
  EXPECT_EQ(r[3], (Json{{"error", "not an absolute folder path: relative"}, {"type", "string"}}));
  EXPECT_EQ(r[4], (Json{{"error", "Command no_such_command not found"}, {"type", "string"}}));
  EXPECT_EQ(r[5], (Json{{"ok", "1.0.1"}}));
  EXPECT_EQ(r[6], (Json{{"ok", Json::array()}}));
  EXPECT_EQ(r[7], "main");
}

// The 50 ms wait lets the first ping arrive before unlisten. The 100 ms wait after the second emit
// gives it time to arrive if unlisten had failed, so "got" holds only n: 1. A listen with the name
// "bad name" rejects with a string.
TEST_F(ShellHarness, EventsReachListenersUntilTheyUnlisten) {
  Json r = page(R"(
    const shell = window.__TARNWICK__;
    const got = [];
    const handler = shell.transformCallback((m) => got.push(m));
    const eventId = await shell.invoke("plugin:event|listen",
        { event: "test://ping", target: { kind: "Any" }, handler });
    await shell.invoke("plugin:event|emit", { event: "test://ping", payload: { n: 1 } });
    await new Promise((ok) => setTimeout(ok, 50));
    await shell.invoke("plugin:event|unlisten", { event: "test://ping", eventId });
    const channel = [];
    const channelId = shell.transformCallback((m) => channel.push(m));
    await shell.invoke("test_channel", { channel: channelId });
    await shell.invoke("plugin:event|emit", { event: "test://ping", payload: { n: 2 } });
    await new Promise((ok) => setTimeout(ok, 100));
    const bad = await shell.invoke("plugin:event|listen", { event: "bad name", handler })
        .catch((e) => e);
    return { got, eventId, bad, channel };
  )");
  ASSERT_EQ(r["got"].size(), 1u) << r;
  EXPECT_EQ(r["got"][0]["event"], "test://ping");
  EXPECT_EQ(r["got"][0]["id"], r["eventId"]);
  EXPECT_EQ(r["got"][0]["payload"], (Json{{"n", 1}}));
  EXPECT_TRUE(r["bad"].is_string());
  EXPECT_EQ(r["channel"], (Json{{{"event", "Progress"}, {"data", {{"chunk", 3}}}}}));
}

// atAnswer is copied at the moment the invoke resolves, so a length of 50 shows that every emit
// made before respond was delivered before the answer.
TEST_F(ShellHarness, NativeEventsComeBeforeTheAnswerThatFollowsThem) {
  Json r = page(R"(
    const shell = window.__TARNWICK__;
    const seen = [];
    const handler = shell.transformCallback((m) => seen.push(m.payload.completed));
    const eventId = await shell.invoke("plugin:event|listen",
        { event: "download://progress", target: { kind: "Any" }, handler });
    const answer = await shell.invoke("test_run");
    const atAnswer = seen.slice();
    await shell.invoke("plugin:event|unlisten", { event: "download://progress", eventId });
    return { answer, atAnswer };
  )");
  EXPECT_EQ(r["answer"], "finished");
  ASSERT_EQ(r["atAnswer"].size(), 50u) << r;
  EXPECT_EQ(r["atAnswer"].back(), 50);
}

// The same ACL that refuses hide and confirm allows is_maximized. Messages posted straight to the
// handler are refused without the right token, and so is one from a sandboxed srcdoc frame, which
// also gets no __TARNWICK__ object. The closing script tag in the srcdoc is split so the HTML
// parser does not end the outer script there.
TEST_F(ShellHarness, PermissionListTokenAndOriginDecide) {
  Json r = page(std::string(kProbe) + R"(
    const raw = (message) => window.webkit.messageHandlers.tarnwick.postMessage(message)
        .then((text) => JSON.parse(text));
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.srcdoc = `<script>
      window.webkit.messageHandlers.tarnwick.postMessage(JSON.stringify(
          { cmd: "portable_mode", args: {}, token: "guess" }))
        .then((t) => parent.postMessage({ frame: t, shell: typeof window.__TARNWICK__ }, "*"));
    </scr` + `ipt>`;
    const fromFrame = new Promise((ok) => addEventListener("message", (e) => ok(e.data)));
    document.body.appendChild(frame);
    return {
      hide: await probe("plugin:window|hide", { label: "main" }),
      confirm: await probe("plugin:dialog|confirm", { message: "?" }),
      maximized: await probe("plugin:window|is_maximized", { label: "main" }),
      noToken: await raw(JSON.stringify({ cmd: "portable_mode", args: {} })),
      wrongToken: await raw(JSON.stringify({ cmd: "plugin:app|version", args: {}, token: "x" })),
      frame: await fromFrame,
    };
  )");
  EXPECT_EQ(r["hide"]["error"], "Command plugin:window|hide not allowed by ACL");
  EXPECT_EQ(r["confirm"]["error"], "Command plugin:dialog|confirm not allowed by ACL");
  EXPECT_EQ(r["maximized"], (Json{{"ok", false}}));
  EXPECT_EQ(r["noToken"],
            (Json{{"ok", false}, {"error", "Command portable_mode not allowed by ACL"}}));
  EXPECT_EQ(r["wrongToken"]["error"], "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(r["frame"]["shell"], "undefined");
  EXPECT_EQ(r["frame"]["frame"],
            R"({"ok":false,"error":"Command portable_mode not allowed by ACL"})");
}

// window.open returns null. Each 500 ms pump has a condition that never holds, so it runs the loop
// long enough for a navigation to happen if one were allowed. A file: load asked of the view
// directly stays on the page too, and the page still answers afterwards.
TEST_F(ShellHarness, ThePageCannotLeaveItsOrigin) {
  Json r = page(R"(
    const opened = window.open("https://example.com/", "_blank");
    location.href = "https://example.com/";
    return { opened: opened === null };
  )");
  EXPECT_EQ(r["opened"], true);
  pump_until([] { return false; }, 500ms);
  EXPECT_EQ(app_->view_uri(), "tarnwick://localhost/");
  webkit_web_view_load_uri(app_->impl().main.view, "file:///etc/hostname");
  pump_until([] { return false; }, 500ms);
  EXPECT_EQ(app_->view_uri(), "tarnwick://localhost/");
  EXPECT_EQ(page("return document.getElementById('text').textContent;"), "fixture page");
}

// The window opens at 1100×760. A request for 400×300 is held at no less than 820×560. The size is
// put back at the end because later tests share this window.
TEST_F(ShellHarness, TheWindowIsFramelessWithItsMinimumSize) {
  GtkWindow* window = GTK_WINDOW(app_->impl().main.window);
  EXPECT_FALSE(gtk_window_get_decorated(window));
  EXPECT_EQ(std::string(gtk_window_get_title(window)), "Tarnwick");
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(std::pair(width, height), std::pair(1100, 760));
  gtk_window_resize(window, 400, 300);
  pump_until([] { return false; }, 300ms);
  EXPECT_GE(gtk_widget_get_allocated_width(GTK_WIDGET(window)), 820);
  EXPECT_GE(gtk_widget_get_allocated_height(GTK_WIDGET(window)), 560);
  gtk_window_resize(window, 1100, 760);
}

// ---- two launches of a program that ends the way the real one does ----

// When started as a child of this suite, the process is one launch: it opens the page, reads
// (and, when asked, writes) its Web Storage, prints what it found and ends through the program's
// own exit path.
struct StorageChild {
  // The constructor of the namespace-scope object below runs at program start. In a child started
  // by launch_child, the variable is set and the process ends inside the constructor. In the
  // suite's own process the variable is absent, and the constructor returns at once.
  StorageChild() {
    const char* mode = std::getenv("TW_STORAGE_CHILD");
    if (!mode) return;
    // Exit code 3 is used when the launch fails, so the parent's pclose check fails.
    int code = 3;
    if (auto app = launch(DataDir::from_environment())) {
      std::string body =
          std::string(mode) == "write"
              ? "localStorage.setItem('tarnwick-lang', 'de'); return window.storedAtLoad;"
              : "return window.storedAtLoad;";
      auto r = run_in_page(*app, body);
      // Prints stored= followed by the compact JSON, null on a first launch, or the script's error
      // text.
      std::printf("stored=%s\n", r ? dump_compact(*r).c_str() : r.error().c_str());
      // The exit is requested before run, so run returns and its code becomes the process's exit
      // code.
      app->request_exit(0);
      code = app->run();
      end_process(code);
    }
    end_process(code);
  }
} storage_child;

// Runs this same test binary again through /proc/<pid>/exe, with stderr discarded and with data
// and cache folders under `home`. Both launches therefore use the same fresh storage. The child
// must exit with 0.
std::string launch_child(const std::filesystem::path& home, const char* mode) {
  std::string command = "TW_STORAGE_CHILD=" + std::string(mode) + " XDG_DATA_HOME='" +
                        (home / "data").string() + "' XDG_CACHE_HOME='" +
                        (home / "cache").string() + "' /proc/" + std::to_string(::getpid()) +
                        "/exe 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p))
      out += buf;
    EXPECT_EQ(::pclose(p), 0);
  }
  return out;
}

// The first launch finds null and writes "de". The second launch finds it, and dump_compact prints
// the quoted "de".
TEST(WebStorage, IsKeptAcrossTwoLaunches) {
  test::TempDir home;
  EXPECT_EQ(launch_child(home.path(), "write"), "stored=null\n");
  EXPECT_EQ(launch_child(home.path(), "read"), "stored=\"de\"\n");
}

}  // namespace
}  // namespace tw
