// In a real window: when the view's web process is killed, the page comes back in a fresh one
// with its bridge, a page that comes back during a run is handed the run's latest progress as
// it subscribes, and a page that keeps dying is given up with a message instead of looping.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

// The page subscribes to the runs' progress at its start, as the program's page does, and keeps
// what reaches it.
constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>revival</title></head>
<body><p>revival</p>
<script>
  window.seen = [];
  const shell = window.__TARNWICK__;
  const handler = shell.transformCallback((message) => seen.push(message.payload));
  window.listening = shell.invoke("plugin:event|listen",
      { event: "download://progress", target: { kind: "Any" }, handler });
</script>
</body></html>)";

// The window's web process, a child of this test, or 0; one that died and waits to be reaped
// does not count.
pid_t web_process() {
  return test::child_named(::getpid(), "WebKitWebProces");
}

bool given_up_message_shown() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
    if (title && std::string(title) == kPageGivenUpTitle &&
        gtk_widget_get_visible(GTK_WIDGET(l->data)))
      shown = true;
  }
  g_list_free(windows);
  return shown;
}

class PageRevival : public ::testing::Test {
 protected:
  void SetUp() override {
    auto state = make_app_state();
    ASSERT_TRUE(state) << state.error();
    AppBuilder builder = make_app_builder(*state);
    ShellOptions options;
    options.data_dir = DataDir::at(data_.path());
    builder.options(options);
    // A backup run that lasts until the test answers it; every other call goes on as usual.
    builder.invoke_handler([this, s = *state](OwnCommandCall& call) {
      if (call.name == "download_albums") {
        run_ = call;
        return true;
      }
      return invoke_handler(call, s);
    });
    auto config = build_app_config(generated_context_data(),
                                   BuildValues{build::kUpdateBase, build::kUpdaterPubkey});
    ASSERT_TRUE(config) << config.error();
    page_ = test::brotli(kPage);
    files_[0] = EmbeddedFile{"/index.html", page_};
    config->assets = AssetTable(files_, "");
    auto app = builder.build(std::move(*config));
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    ASSERT_TRUE(test::start_and_load(*app_));
    ASSERT_TRUE(subscribed());
  }

  void TearDown() override {
    if (run_) run_->respond(Json(nullptr));
    app_.reset();
  }

  Json page(const std::string& body) { return test::page_value(*app_, body); }
  bool subscribed() { return page("await window.listening; return true;") == Json(true); }

  // Kills the web process; true when a new one has its page loaded and subscribed within 5 s.
  bool killed_and_back() {
    const pid_t old = web_process();
    EXPECT_GT(old, 0) << "no web process";
    if (old <= 0) return false;
    ::kill(old, SIGKILL);
    const bool back = pump_until(
        [&] {
          const pid_t now = web_process();
          auto* view = app_->impl().main.view;
          return now > 0 && now != old && view && !webkit_web_view_is_loading(view) &&
                 app_->view_uri() == "tarnwick://localhost/";
        },
        5s);
    return back && subscribed();
  }

  WebKitHardwareAccelerationPolicy compositing() {
    return webkit_settings_get_hardware_acceleration_policy(
        webkit_web_view_get_settings(app_->impl().main.view));
  }

  test::TempDir data_;
  std::vector<unsigned char> page_;
  EmbeddedFile files_[1];
  std::unique_ptr<App> app_;
  std::optional<OwnCommandCall> run_;
};

TEST_F(PageRevival, ThePageComesBackWithItsBridgeAndThenTheRunUnderWay) {
  // Idle: the page comes back as at its start, its calls answered.
  ASSERT_TRUE(killed_and_back()) << "the page did not come back within 5 s";
  EXPECT_EQ(page("return window.seen;"), Json::array()) << "an event without a run";
  EXPECT_EQ(page("return await window.__TARNWICK__.invoke('portable_mode');"), Json(false));

  // A run under way: the page that comes back is handed its latest event, and only that.
  EXPECT_EQ(page("window.__TARNWICK__.invoke('download_albums', { req: {} }); return true;"),
            Json(true));
  ASSERT_TRUE(pump_until([&] { return run_.has_value(); }));
  app_->handle().events->emit("download://progress", Json{{"completed", 1}, {"done", false}});
  app_->handle().events->emit("download://progress", Json{{"completed", 2}, {"done", false}});
  ASSERT_TRUE(pump_until([&] { return page("return window.seen.length;") == Json(2); }));
  const bool switching = compositing_follows_runs();
  ASSERT_TRUE(killed_and_back()) << "the page did not come back during the run";
  EXPECT_EQ(page("return window.seen;"), Json::array({Json{{"completed", 2}, {"done", false}}}));
  // Painted as during the run, also by the new web process.
  if (switching) {
    EXPECT_EQ(compositing(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // The run's later events reach the new page; its end counts although the page that sent it
  // is gone.
  app_->handle().events->emit("download://progress", Json{{"completed", 3}, {"done", true}});
  ASSERT_TRUE(pump_until([&] { return page("return window.seen.length;") == Json(2); }));
  run_->respond(Json(nullptr));
  run_.reset();
  if (switching) {
    EXPECT_TRUE(pump_until(
        [&] { return compositing() == WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS; }, 5s));
  }
}

TEST_F(PageRevival, APageThatDiesThreeTimesWithinAMinuteIsGivenUpWithAMessage) {
  ASSERT_TRUE(killed_and_back());
  ASSERT_TRUE(killed_and_back());
  const pid_t last = web_process();
  ASSERT_GT(last, 0);
  ::kill(last, SIGKILL);
  EXPECT_TRUE(pump_until(given_up_message_shown, 5s)) << "no message told of the stopped window";
  EXPECT_FALSE(pump_until([&] { return web_process() > 0; }, 3s)) << "the page was loaded again";
}

}  // namespace
}  // namespace tw
