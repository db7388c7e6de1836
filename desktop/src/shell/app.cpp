/*
 * AppBuilder gathers facilities, managed values, the set-up hook, the invoke handler and options
 * in Parts, and build starts GTK and moves them all into App::Impl. start creates the configured
 * windows, runs the hook and then shows the window; run then enters the GLib main loop. A page
 * message comes in through on_page_message, which reserves its reply slot first, makes a one-shot
 * responder, parses the text and hands it to route. route asks judge_call whether the call is
 * refused, goes to a facility or goes to the invoke handler. Answers and events leave through the
 * MainQueue, which is why they may be given from any thread.
 */
#include "shell/app.hpp"

#include <cstdio>
#include <utility>

#include "shell/app_impl.hpp"
#include "shell/bridge_rules.hpp"
#include "shell/web_rendering.hpp"

namespace tw {

// Kept behind a pointer and moved out by build, so a builder is spent after one build.
struct AppBuilder::Parts {
  std::map<std::string, FacilityCommand, std::less<>> facilities;
  std::map<std::type_index, std::any> managed;
  std::function<Status(App&)> setup_hook;
  InvokeHandler invoke_handler;
  ShellOptions options;
};

AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::plugin(std::string_view key,
                               std::map<std::string, FacilityCommand> commands) {
  for (auto& [command, run] : commands) {
    // Key "dialog" and command "open" give "plugin:dialog|open"; a later registration under the
    // same name replaces the earlier one.
    parts_->facilities["plugin:" + std::string(key) + "|" + command] = std::move(run);
  }
  return *this;
}

bool AppBuilder::manage_any(std::type_index type, std::any value) {
  // emplace keeps the first value of a type and reports false for a second one.
  return parts_->managed.emplace(type, std::move(value)).second;
}

AppBuilder& AppBuilder::setup(std::function<Status(App&)> hook) {
  parts_->setup_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  parts_->invoke_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::options(ShellOptions options) {
  parts_->options = std::move(options);
  return *this;
}

// Defined with the web view.
void register_core_facilities(App::Impl& impl);

Result<std::unique_ptr<App>> AppBuilder::build(AppConfig config) {
  // The window's class (X11) and app id (Wayland) follow the program name: the identifier, the
  // name of the installed desktop entry, so the desktop finds the entry and its icon.
  if (!config.identifier.empty()) g_set_prgname(config.identifier.c_str());
  choose_web_rendering();
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to start GTK: cannot open display");
  std::unique_ptr<App> app(new App());
  App::Impl& impl = *app->impl_;
  impl.owner = app.get();
  impl.config = std::move(config);
  impl.options = std::move(parts_->options);
  impl.facilities = std::move(parts_->facilities);
  impl.managed = std::move(parts_->managed);
  impl.setup_hook = std::move(parts_->setup_hook);
  impl.invoke_handler = std::move(parts_->invoke_handler);
  impl.token = make_launch_token();
  // An empty token ends the build, since judge_call checks every page call against it.
  if (impl.token.empty()) return fail("failed to make the launch token");
  impl.events = std::make_shared<QueueEventSink>(impl.queue);
  // Captures impl by reference; impl lives as long as the App that owns it.
  impl.queue->on_work_changed([&impl](bool under_way) { impl.work_changed(under_way); });
  impl.handle.data_dir = impl.options.data_dir;
  impl.handle.events = impl.events;
  impl.handle.opener = impl.options.opener ? impl.options.opener : desktop_opener();
  impl.loop = g_main_loop_new(nullptr, FALSE);
  register_core_facilities(impl);
  return app;
}

App::App() : impl_(std::make_unique<Impl>()) {
  // Read in the constructor because restart needs the program file. Once that file has been
  // replaced, the link names the removed file.
  if (gchar* self = g_file_read_link("/proc/self/exe", nullptr)) {
    impl_->program_path = self;
    g_free(self);
  }
}

App::~App() {
  // The window pointers are cleared before the widget is destroyed, so has_window and view_uri
  // already see no window while destruction runs.
  if (impl_->reload_source != 0) g_source_remove(impl_->reload_source);
  impl_->queue->detach();
  if (impl_->main.window) {
    GtkWidget* window = impl_->main.window;
    impl_->main.window = nullptr;
    impl_->main.view = nullptr;
    gtk_widget_destroy(window);
  }
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

Status App::start() {
  // Calling start again does nothing, which lets run call it unconditionally.
  if (impl_->started) return {};
  impl_->started = true;
  for (const WindowConfig& w : impl_->config.windows) {
    if (auto created = impl_->create_window(w); !created) {
      return fail("Failed to setup app: " + created.error());
    }
  }
  if (impl_->setup_hook) {
    if (auto r = impl_->setup_hook(*this); !r) return fail("Failed to setup app: " + r.error());
  }
  // Shown only now, so the frame the hook chose is the one the window opens with.
  impl_->show_window();
  return {};
}

int App::run() {
  if (auto started = start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    // Exit code 101 when the windows or the set-up hook fail.
    return 101;
  }
  // An exit requested during start or the set-up hook skips the loop altogether.
  if (!impl_->exit_requested) g_main_loop_run(impl_->loop);
  return impl_->exit_code;
}

void App::request_exit(int code) {
  bool expected = false;
  // Only the first request sets the flag and the code; later codes are ignored.
  if (!impl_->exit_requested.compare_exchange_strong(expected, true)) return;
  impl_->exit_code = code;
  // The loop may be asked from any thread; it ends on its own thread.
  g_main_loop_quit(impl_->loop);
  // Wakes the default context so that a loop blocked in polling notices the quit when it was asked
  // from another thread.
  g_main_context_wakeup(nullptr);
}

bool App::exit_requested() const {
  return impl_->exit_requested;
}

void App::hide_windows() {
  if (impl_->main.window) gtk_widget_hide(impl_->main.window);
  // With no loop left to run, the requests (a hidden or an already destroyed window) would
  // otherwise wait in the client's buffer.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

Status App::restart() {
  // The new instance starts before this one answers and ends, so a failure to start it reaches
  // the page instead of a program that quietly disappears.
  if (impl_->program_path.empty()) return fail("restart failed: the running program is unknown");
  // Only the program path is passed; this instance's arguments are not handed on.
  gchar* argv[] = {impl_->program_path.data(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string text = "restart failed: ";
    text += error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail(text);
  }
  // This instance is asked to end only after the new one was spawned, so a failed spawn comes back
  // as an error.
  request_exit(0);
  return {};
}

const AppConfig& App::config() const {
  return impl_->config;
}
AppHandle App::handle() const {
  return impl_->handle;
}

const std::any* App::managed(std::type_index type) const {
  auto it = impl_->managed.find(type);
  // Null when no value of that type was managed; state<T>() turns this into nullptr.
  return it == impl_->managed.end() ? nullptr : &it->second;
}

bool App::has_window(std::string_view label) const {
  return impl_->main.window && impl_->main.config.label == label;
}

bool App::set_decorations(std::string_view label, bool decorated) {
  if (!has_window(label)) return false;
  return impl_->set_decorations(decorated);
}

bool App::disable_browser_accelerator_keys(std::string_view label) {
  if (!has_window(label)) return false;
  // Only records the choice for the main window; it succeeds whenever the label matches.
  impl_->main.accelerators_enabled = false;
  return true;
}

void App::emit(std::string_view name, const Json& payload) {
  impl_->queue->post_event(std::string(name), payload);
}

void App::send_to_callback(int64_t callback_id, const Json& value) {
  impl_->queue->post_callback(callback_id, value);
}

std::string App::view_uri() const {
  if (!impl_->main.view) return {};
  const char* uri = webkit_web_view_get_uri(impl_->main.view);
  return uri ? uri : "";
}

void App::evaluate(std::string body, std::function<void(Result<Json>)> done) {
  if (!impl_->main.view) {
    done(fail("no web view"));
    return;
  }
  // The result crosses as JSON text, so every value arrives as the page wrote it.
  std::string script = "return JSON.stringify(await (async () => {" + body + "})() ?? null);";
  // The callback lives on the heap as the call's user data. The completion takes it into a
  // unique_ptr, so it is freed on both the error path and the success path.
  auto* cb = new std::function<void(Result<Json>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      impl_->main.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
      nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<Json>)>> done(
            static_cast<std::function<void(Result<Json>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string text = error && error->message ? error->message : "script failed";
          if (error) g_error_free(error);
          (*done)(fail(text));
          return;
        }
        char* text = jsc_value_to_string(value);
        // A null string from JavaScriptCore is read as "null".
        auto parsed = parse_strict(text ? text : "null");
        g_free(text);
        g_object_unref(value);
        (*done)(parsed ? Result<Json>(*parsed) : fail(parsed.error()));
      },
      cb);
}

// ---- the page's calls ----

Respond App::Impl::responder_for(uint64_t reply_id) {
  // The flag is shared by every copy of the responder, so only the first answer is posted to the
  // queue.
  auto once = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<MainQueue> q = queue;
  return [q, once, reply_id](Result<Json> answer) {
    if (once->exchange(true)) return;
    q->post_reply(reply_id, reply_text(answer));
  };
}

void App::Impl::on_page_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The reply is held before any check, so every outcome, a malformed message included, answers
  // it.
  uint64_t reply_id = queue->hold_reply(reply, jsc_value_get_context(value));
  Respond respond = responder_for(reply_id);
  if (!jsc_value_is_string(value)) {
    respond(fail("malformed message: not a text"));
    return;
  }
  char* text = jsc_value_to_string(value);
  auto message = parse_page_message(text ? text : "");
  g_free(text);
  if (!message) {
    respond(fail(message.error()));
    return;
  }
  route(std::move(*message), std::move(respond));
}

void App::Impl::route(PageMessage message, Respond respond) {
  std::string uri;
  if (main.view) {
    const char* u = webkit_web_view_get_uri(main.view);
    uri = u ? u : "";
  }
  // The judgment takes the page's current address, which is empty when there is no view, along
  // with the launch token, the window label and the configured permissions.
  switch (judge_call(message, token, uri, main.config.label, config.permissions)) {
    case Route::Refused:
      respond(fail(not_allowed_text(message.cmd)));
      return;
    case Route::Facility: {
      auto it = facilities.find(message.cmd);
      if (it == facilities.end()) {
        respond(fail(not_found_text(message.cmd)));
        return;
      }
      // The responder moves into the call; from here the facility must answer.
      FacilityCall call{*owner, message.cmd, std::move(message.args), std::move(respond)};
      it->second(call);
      return;
    }
    case Route::Own: {
      if (!invoke_handler) {
        respond(fail(not_found_text(message.cmd)));
        return;
      }
      App* app = owner;
      OwnCommandCall call;
      call.name = message.cmd;
      call.args = std::move(message.args);
      call.bytes_payload = message.bytes_payload;
      call.app = handle;
      call.request_exit = [app](int code) { app->request_exit(code); };
      // Copied rather than moved, because a false return answers "not found" through the same
      // responder. If the handler had already answered, that second answer is dropped by the
      // shared flag.
      call.respond = respond;
      if (!invoke_handler(call)) respond(fail(not_found_text(message.cmd)));
      return;
    }
  }
}

void App::Impl::quit_loop() {
  // Unlike request_exit, this sets neither the exit flag nor an exit code.
  if (loop) g_main_loop_quit(loop);
}

}  // namespace tw
