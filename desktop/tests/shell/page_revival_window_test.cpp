// In a real window: when the view's web process is killed, the page comes back in a fresh one
// with its bridge and is drawn, and the window paints without compositing from then on; a page
// that comes back during a run is handed the run's latest progress (or its starting one) as it
// subscribes, one that comes back after the run ended in its absence is handed the run's end,
// once, and one whose predecessor heard the end is not; what a page that subscribes is handed is
// never older than what reached it before; and a page that keeps dying is given up for a face of
// the window's own that tells what is true of the run.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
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

// The page subscribes to the runs' progress at its start, as the program's page does, and keeps
// what reaches it. A block of one colour fills it, for telling a drawn page from an empty window.
constexpr std::string_view kPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>revival</title></head>
<body style="margin:0"><div style="position:fixed;inset:0;background:rgb(200,40,120)"></div>
<script>
  window.seen = [];
  const shell = window.__TARNWICK__;
  const handler = shell.transformCallback((message) => {
    seen.push(message.payload);
    // An event that keeps the page busy, so that a script is in flight when its process dies.
    for (const end = Date.now() + (message.payload.busy ?? 0); Date.now() < end;);
  });
  window.listening = shell.invoke("plugin:event|listen",
      { event: "download://progress", target: { kind: "Any" }, handler });
</script>
</body></html>)html";

// The window's web process, a child of this test, or 0; one that died and waits to be reaped
// does not count.
pid_t web_process() {
  return test::child_named(::getpid(), "WebKitWebProces");
}

// The web processes this test has as children, read in one pass: a window of an earlier test
// may leave one that has yet to end, and killing that one would not kill this window's page.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& [pid, parent] : test::processes()) {
    if (parent != ::getpid()) continue;
    const auto comm = std::filesystem::path("/proc") / std::to_string(pid) / "comm";
    if (test::read_file(comm).starts_with("WebKitWebProces")) found.push_back(pid);
  }
  return found;
}

// A web process other than `killed`, or 0. In one pass: one that is still ending as the test
// looks is not, a moment later, taken for a new one.
pid_t web_process_besides(pid_t killed) {
  for (pid_t pid : web_processes())
    if (pid != killed) return pid;
  return 0;
}

constexpr auto kBound = 60s;  // bounds a failure; a loaded machine may take long
constexpr const char* kProgress = "download://progress";

// The texts of the labels under `widget`, in order.
void label_texts(GtkWidget* widget, std::vector<std::string>& out) {
  if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l; l = l->next)
      label_texts(GTK_WIDGET(l->data), out);
    g_list_free(children);
  }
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
    // A backup run that lasts until the test ends it, marked as the program's own layer marks
    // it; every other call goes on as usual.
    builder.invoke_handler([this, s = *state](OwnCommandCall& call) {
      if (call.name == "download_albums") {
        call.app.events->work_began(kProgress, kStarting);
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
    ASSERT_TRUE(pump_until([] { return web_processes().size() == 1; }, kBound))
        << "an earlier window's web process is still there";
    g_signal_connect_after(app_->impl().main.view, "load-changed",
                           G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                           }),
                           &loads_);
    ASSERT_TRUE(subscribed());
  }

  void TearDown() override {
    if (run_) end_run();
    app_.reset();
  }

  void start_run() {
    EXPECT_EQ(page("window.__TARNWICK__.invoke('download_albums', { req: {} }); return true;"),
              Json(true));
    ASSERT_TRUE(pump_until([&] { return run_.has_value(); }, kBound));
  }
  void emit(const Json& payload) { app_->handle().events->emit(kProgress, payload); }
  void end_run() {
    app_->handle().events->work_ended(kProgress, kEndLine);
    run_->respond(Json(nullptr));
    run_.reset();
  }
  // Whether the shell has handled the end of the work under way: the mark reaches it through
  // its queue, after everything sent before it.
  bool run_end_handled() {
    return pump_until([&] { return !app_->impl().queue->work().any(); }, kBound);
  }

  Json page(const std::string& body) { return test::page_value(*app_, body); }
  bool subscribed() { return page("await window.listening; return true;") == Json(true); }
  // What reached the page's listener, once everything the shell sent before an answer asked for
  // now has run: the shell's queue delivers in order.
  Json seen() {
    return page("await window.__TARNWICK__.invoke('portable_mode'); return window.seen;");
  }

  // Kills the web process; true when a new one has its page loaded and subscribed. `meanwhile`
  // runs right after the kill, before the shell has heard of it.
  bool killed_and_back(const std::function<void()>& meanwhile = {}) {
    const pid_t old = web_process();
    EXPECT_GT(old, 0) << "no web process";
    if (old <= 0) return false;
    const int loads = loads_;
    ::kill(old, SIGKILL);
    if (meanwhile) meanwhile();
    // Once the shell has handled the new page's load as well.
    const bool back = pump_until(
        [&] {
          const pid_t now = web_process();
          auto* view = app_->impl().main.view;
          return now > 0 && now != old && view && !webkit_web_view_is_loading(view) &&
                 loads_ > loads && app_->view_uri() == "tarnwick://localhost/";
        },
        kBound);
    return back && subscribed();
  }

  // Whether the window shows the page's block, read from the display.
  bool page_drawn() {
    GtkWidget* window = app_->impl().main.window;
    GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
    if (!gdk) return false;
    const int w = gdk_window_get_width(gdk), h = gdk_window_get_height(gdk);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, w / 2, h / 2, 1, 1);
    if (!shot) return false;
    const guchar* px = gdk_pixbuf_get_pixels(shot);
    const bool drawn =
        std::abs(px[0] - 200) < 8 && std::abs(px[1] - 40) < 8 && std::abs(px[2] - 120) < 8;
    g_object_unref(shot);
    return drawn;
  }

  // The lines of the window's own face, once the page is given up.
  std::vector<std::string> given_up_lines() {
    std::vector<std::string> lines;
    if (app_->impl().given_up_lines) label_texts(app_->impl().given_up_lines, lines);
    return lines;
  }

  WebKitHardwareAccelerationPolicy compositing() {
    return webkit_settings_get_hardware_acceleration_policy(
        webkit_web_view_get_settings(app_->impl().main.view));
  }

  // Subscribes the page's callback `handler` to the runs' progress as the page's own call would,
  // handled at once: what the shell's queue holds meanwhile stays ahead of the answer and of
  // what the new listener is handed. True when the call was taken.
  bool listen_now(uint64_t handler) {
    App::Impl& impl = app_->impl();
    bool taken = false;
    // The answer goes out through the queue as the page's would, to no page's call.
    Respond respond = [&taken, queued = impl.responder_for(0)](Result<Json> answer) {
      taken = answer.has_value();
      queued(std::move(answer));
    };
    FacilityCall call{
        *app_, "plugin:event|listen",
        Json{{"event", kProgress}, {"target", {{"kind", "Any"}}}, {"handler", handler}},
        std::move(respond)};
    impl.facilities.at("plugin:event|listen")(call);
    return taken;
  }

  inline static const Json kStarting = {{"completed", 0}, {"preparing", true}};
  // The line the program hands with the run's end, for the given-up face.
  inline static const std::string kEndLine =
      "The backup has ended. How it went is in its report, Tarnwick-backup-x.txt, in /b.";
  test::TempDir data_;
  std::vector<unsigned char> page_;
  EmbeddedFile files_[1];
  std::unique_ptr<App> app_;
  std::optional<OwnCommandCall> run_;
  int loads_ = 0;  // pages the view has finished loading
};

TEST_F(PageRevival, IdleThePageComesBackDrawnWithItsBridge) {
  // The new web process starts without compositing, as the first did.
  std::optional<WebKitHardwareAccelerationPolicy> at_death;
  g_signal_connect_after(
      app_->impl().main.view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
        *static_cast<std::optional<WebKitHardwareAccelerationPolicy>*>(data) =
            webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view));
      }),
      &at_death);
  ASSERT_TRUE(killed_and_back()) << "the page did not come back";
  if (compositing_follows_runs()) {
    EXPECT_EQ(at_death, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  EXPECT_TRUE(pump_until([&] { return page_drawn(); }, kBound)) << "the page is not drawn";
  EXPECT_EQ(seen(), Json::array()) << "an event without a run";
  EXPECT_EQ(page("return await window.__TARNWICK__.invoke('portable_mode');"), Json(false));
}

TEST_F(PageRevival, APageBackDuringARunIsToldOfItFromTheMomentItWasSent) {
  // Before the run's first event: the page that comes back learns of it all the same.
  start_run();
  ASSERT_TRUE(killed_and_back()) << "the page did not come back during the run";
  EXPECT_EQ(seen(), Json::array({kStarting}));

  // Later, the page that comes back is handed the run's latest event, and only that.
  emit(Json{{"completed", 1}, {"done", false}});
  emit(Json{{"completed", 2}, {"done", false}});
  ASSERT_TRUE(pump_until([&] { return page("return window.seen.length;") == Json(3); }, kBound));
  ASSERT_TRUE(killed_and_back()) << "the page did not come back during the run";
  EXPECT_EQ(seen(), Json::array({Json{{"completed", 2}, {"done", false}}}));
  // Painted as during the run, also by the new web process.
  const bool switching = compositing_follows_runs();
  if (switching) {
    EXPECT_EQ(compositing(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // The run's later events reach the new page; its end counts although the page that sent it
  // is gone.
  emit(Json{{"completed", 3}, {"done", true}});
  ASSERT_TRUE(pump_until([&] { return page("return window.seen.length;") == Json(2); }, kBound));
  end_run();
  // The page that came back during the run keeps painting as it began: compositing switched on
  // under it may leave the window empty.
  ASSERT_TRUE(run_end_handled());
  EXPECT_TRUE(pump_until([&] { return page_drawn(); }, kBound)) << "the page is not drawn";
  if (switching) {
    EXPECT_EQ(compositing(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

// What came before the death that the test looks after: nothing, a run that had ended, or a
// death during a run that then ended.
enum class Before { Nothing, ARunThatEnded, ADeathDuringARun };

const char* name_of(Before before) {
  switch (before) {
    case Before::Nothing:
      return "NothingBefore";
    case Before::ARunThatEnded:
      return "AfterARun";
    case Before::ADeathDuringARun:
      return "AfterADeathDuringARun";
  }
  return "";
}

void PrintTo(Before before, std::ostream* out) {
  *out << name_of(before);
}

class AfterADeath : public PageRevival, public ::testing::WithParamInterface<Before> {};

TEST_P(AfterADeath, TheWindowPaintsWithoutCompositingUntilTheProgramEnds) {
  const bool switching = compositing_follows_runs();
  if (GetParam() != Before::Nothing) {
    start_run();
    if (GetParam() == Before::ADeathDuringARun) {
      ASSERT_TRUE(killed_and_back()) << "the page did not come back during the run";
    }
    end_run();
    ASSERT_TRUE(run_end_handled());
  }
  ASSERT_TRUE(killed_and_back()) << "the page did not come back";
  EXPECT_TRUE(pump_until([&] { return page_drawn(); }, kBound)) << "the page is not drawn";
  if (switching) {
    EXPECT_EQ(compositing(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // A run afterwards changes nothing.
  start_run();
  end_run();
  ASSERT_TRUE(run_end_handled());
  EXPECT_TRUE(pump_until([&] { return page_drawn(); }, kBound)) << "the page is not drawn";
  if (switching) {
    EXPECT_EQ(compositing(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, AfterADeath,
                         ::testing::Values(Before::Nothing, Before::ARunThatEnded,
                                           Before::ADeathDuringARun),
                         [](const auto& info) { return std::string(name_of(info.param)); });

// When the run ends: as its page's web process is killed, before the shell has heard of it; or
// once the shell has heard of the death, before the new page has loaded.
class PageBackAfterTheEnd : public PageRevival, public ::testing::WithParamInterface<bool> {};

TEST_P(PageBackAfterTheEnd, IsToldTheRunsEndOnce) {
  const bool heard_of_death = GetParam();
  start_run();
  emit(Json{{"completed", 1}, {"done", false}});
  ASSERT_TRUE(pump_until([&] { return page("return window.seen.length;") == Json(1); }, kBound));
  const Json end = {{"completed", 2}, {"done", true}, {"error", "1 file(s) failed"}};
  std::function<void()> end_it = [&] {
    emit(end);
    end_run();
  };
  gulong handler = 0;
  if (heard_of_death) {
    // Right after the shell's own handler of the death, while no page is there.
    handler = g_signal_connect_after(
        app_->impl().main.view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
        }),
        &end_it);
  }
  ASSERT_TRUE(killed_and_back(heard_of_death ? std::function<void()>() : end_it));
  if (handler != 0) g_signal_handler_disconnect(app_->impl().main.view, handler);
  EXPECT_EQ(seen(), Json::array({end}));
  ASSERT_TRUE(killed_and_back());
  EXPECT_EQ(seen(), Json::array()) << "the end was told twice";
}

INSTANTIATE_TEST_SUITE_P(Moments, PageBackAfterTheEnd, ::testing::Values(false, true),
                         [](const auto& info) {
                           return info.param ? "AfterTheDeathWasHeard" : "AsThePageDies";
                         });

TEST_F(PageRevival, APageBackAfterAnEndItsPredecessorHeardIsNotToldItAgain) {
  start_run();
  const Json end = {{"completed", 1}, {"done", true}};
  emit(end);
  ASSERT_TRUE(pump_until([&] { return page("return window.seen.length;") == Json(1); }, kBound));
  end_run();
  ASSERT_TRUE(run_end_handled());
  ASSERT_TRUE(killed_and_back()) << "the page did not come back";
  EXPECT_EQ(seen(), Json::array()) << "an end the page before had heard";
}

// What the queue holds, not yet delivered, as a listener subscribes: the run's end, or a later
// progress of the run under way.
class ACatchUpQueuedBehind : public PageRevival, public ::testing::WithParamInterface<bool> {};

TEST_P(ACatchUpQueuedBehind, HandsTheNewListenerNothingOlder) {
  const bool the_end = GetParam();
  start_run();
  emit(Json{{"completed", 1}, {"done", false}});
  ASSERT_TRUE(pump_until([&] { return page("return window.seen.length;") == Json(1); }, kBound));
  const Json handler = page(
      "window.late = [];"
      "return window.__TARNWICK__.transformCallback((m) => window.late.push(m.payload));");
  ASSERT_TRUE(handler.is_number_unsigned()) << handler.dump();
  // Nothing runs the main loop from here until the page is asked below: the newest payload (and
  // the run's end) wait in the shell's queue, ahead of the listen's answer and what the new
  // listener is handed.
  const Json newest = {{"completed", 2}, {"done", the_end}};
  emit(newest);
  if (the_end) end_run();
  ASSERT_TRUE(listen_now(handler.get<uint64_t>()));
  const Json late = page("await window.__TARNWICK__.invoke('portable_mode'); return window.late;");
  ASSERT_TRUE(late.is_array() && !late.empty()) << late.dump();
  for (const Json& payload : late)
    EXPECT_EQ(payload, newest) << "handed after " << newest.dump() << ": " << late.dump();
}

INSTANTIATE_TEST_SUITE_P(Queued, ACatchUpQueuedBehind, ::testing::Values(true, false),
                         [](const auto& info) {
                           return info.param ? "TheRunsEnd" : "ALaterProgress";
                         });

TEST_F(PageRevival, APageThatDiesInTheMiddleOfAScriptComesBackWithItsBridge) {
  emit(Json{{"busy", 10000}});
  pump_until([] { return false; }, 500ms);
  ASSERT_TRUE(killed_and_back()) << "the page did not come back";
  EXPECT_EQ(page("return await window.__TARNWICK__.invoke('portable_mode');"), Json(false));
}

TEST_F(PageRevival, APageThatDiesAsTheProgramEndsIsNotLoadedAgain) {
  WebKitWebView* view = app_->impl().main.view;
  // Connected after the shell's own handler: set once the shell has heard of the death.
  bool died = false;
  g_signal_connect_after(view, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer data) { *static_cast<bool*>(data) = true; }),
                         &died);
  app_->request_exit(0);
  const pid_t old = web_process();
  ASSERT_GT(old, 0);
  ::kill(old, SIGKILL);
  ASSERT_TRUE(pump_until([&] { return died; }, kBound)) << "the shell never heard of the death";
  // What the shell left for the main loop as it heard of it has run once an idle added after
  // it has.
  bool idle_ran = false;
  g_idle_add(
      +[](gpointer data) {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &idle_ran);
  ASSERT_TRUE(pump_until([&] { return idle_ran; }, kBound));
  // A load asked of the view is under way from the call on, in a web process started for it.
  EXPECT_FALSE(webkit_web_view_is_loading(view))
      << "a page was loaded for a program that is ending";
  EXPECT_EQ(web_process_besides(old), 0)
      << "a web process was started for a program that is ending";
}

TEST_F(PageRevival, AnAppGoneBeforeItsPageCameBackLeavesNothingToRun) {
  // The page's load waits for the main loop; the app goes first.
  bool died = false;
  g_signal_connect_after(app_->impl().main.view, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer data) { *static_cast<bool*>(data) = true; }),
                         &died);
  const pid_t old = web_process();
  ASSERT_GT(old, 0);
  ::kill(old, SIGKILL);
  // Not pump_until: it runs the loop once more after its condition, and the load with it.
  for (const auto end = std::chrono::steady_clock::now() + kBound;
       !died && std::chrono::steady_clock::now() < end;)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(died);
  app_.reset();
  // A load left behind would run on the freed app here.
  pump_until([] { return false; }, 1s);
  EXPECT_EQ(web_process(), 0);
}

// Given up with a run under way, or with none.
class PageGivenUp : public PageRevival, public ::testing::WithParamInterface<bool> {};

TEST_P(PageGivenUp, APageThatDiesThreeTimesWithinAMinuteGivesWayToTheWindowsOwnFace) {
  const bool run = GetParam();
  if (run) start_run();
  ASSERT_TRUE(killed_and_back());
  ASSERT_TRUE(killed_and_back());
  const pid_t last = web_process();
  ASSERT_GT(last, 0);
  ::kill(last, SIGKILL);
  const std::vector<std::string> told = {kPageGivenUpText,
                                         run ? kPageGivenUpWorking : kPageGivenUpIdle};
  EXPECT_TRUE(pump_until([&] { return given_up_lines() == told; }, kBound))
      << "no face told of the stopped window and of the work under way";
  GtkWidget* view = GTK_WIDGET(app_->impl().main.view);
  EXPECT_FALSE(gtk_widget_get_visible(view)) << "the dead page's picture is still shown";
  // The window gets a title bar with a close button: the page drew the only one it had.
  GtkWidget* window = app_->impl().main.window;
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), kPageGivenUpTitle);
  GtkWidget* face = gtk_widget_get_parent(app_->impl().given_up_lines);
  GList* children = gtk_container_get_children(GTK_CONTAINER(face));
  ASSERT_NE(children, nullptr);
  ASSERT_TRUE(GTK_IS_HEADER_BAR(children->data));
  EXPECT_TRUE(gtk_header_bar_get_show_close_button(GTK_HEADER_BAR(children->data)));
  g_list_free(children);
  EXPECT_FALSE(pump_until([&] { return web_process_besides(last) > 0; }, 3s))
      << "the page was loaded again";
  if (!run) return;

  // The line the program handed with the run's end takes the place of what closing would have
  // done to it: the next start shows nothing of the run. A second piece the program refused
  // while the run went on, ending after it, hands no line and leaves the run's.
  app_->handle().events->work_began(kProgress, kStarting);
  end_run();
  app_->handle().events->work_ended(kProgress, "");
  ASSERT_TRUE(run_end_handled());
  const std::vector<std::string> ended = {kPageGivenUpText, kEndLine};
  EXPECT_EQ(given_up_lines(), ended);
}

INSTANTIATE_TEST_SUITE_P(Work, PageGivenUp, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "RunUnderWay" : "NoRun"; });

}  // namespace
}  // namespace tw
