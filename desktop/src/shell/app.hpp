// The desktop web-view shell: one window with a WebKitGTK web view showing the page carried in
// the program, the bridge by which the page calls named commands, events to the page, the
// facilities ("plugin:…" commands) and the permission check in front of them.
//
// Everything here runs on the GTK main thread unless a comment says otherwise. This header
// names no GTK type, so the program's own units can drive the shell.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"
#include "shell/app_config.hpp"

namespace tw {

// Answers one call of the page, at most once; later answers are dropped. Safe to call from
// any thread: the answer leaves through the shell's one main-loop queue.
using Respond = std::function<void(Result<Json>)>;

// One call of the system's own commands, as the shell hands it to the dispatcher.
struct OwnCommandCall {
  std::string name;
  Json args = Json::object();  // the page's argument object
  bool bytes_payload = false;  // the page sent raw bytes instead of an object
  AppHandle app;
  // Asks the event loop to end with this exit code. Any thread.
  std::function<void(int)> request_exit;
  Respond respond;
};

// The dispatcher: true when it took the call (and answers it, now or later); false when the
// name is not one of its commands, in which case it has answered nothing.
using InvokeHandler = std::function<bool(OwnCommandCall&)>;

class App;

// One facility command ("plugin:dialog|open"), run on the main thread.
struct FacilityCall {
  App& app;
  std::string command;  // the full name
  Json args;
  Respond respond;
};
using FacilityCommand = std::function<void(FacilityCall&)>;

struct ShellOptions {
  // Let WebKitWebDriver drive the window (test builds only).
  bool automation = false;
  DataDir data_dir = DataDir::from_environment();
  std::shared_ptr<Opener> opener;  // the desktop's when unset
};

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // Registers the commands of facility `key` as "plugin:{key}|{command}".
  AppBuilder& plugin(std::string_view key, std::map<std::string, FacilityCommand> commands);

  // One managed value per type; a second of the same type is refused (false).
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return manage_any(std::type_index(typeid(T)), std::move(value));
  }

  // Called once after the window "main" and its web view exist, before any page call runs.
  AppBuilder& setup(std::function<Status(App&)> hook);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& options(ShellOptions options);

  // Starts GTK; "failed to start GTK" when no display can be opened.
  Result<std::unique_ptr<App>> build(AppConfig config);

 private:
  bool manage_any(std::type_index type, std::any value);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates the configured windows, calls the set-up hook, then shows the windows; "Failed to
  // setup app: …".
  Status start();
  // start() when not yet done, then the event loop until the window is closed or an exit is
  // requested; the exit code.
  int run();
  // Ends the event loop with `code` (the first request wins). Any thread.
  void request_exit(int code);
  bool exit_requested() const;
  // Takes the windows off the screen at once, for a program that stays a moment after its
  // event loop has ended.
  void hide_windows();
  // Restarts the program: starts a new instance of it, then ends this one with code 0.
  // Starts the program file resolved at start-up again, then ends this one with exit code 0.
  Status restart();

  const AppConfig& config() const;
  AppHandle handle() const;

  template <typename T>
  std::shared_ptr<T> state() const {
    const std::any* v = managed(std::type_index(typeid(T)));
    return v ? std::any_cast<std::shared_ptr<T>>(*v) : nullptr;
  }

  // ---- the window, by label; false when there is no such window ----
  bool has_window(std::string_view label) const;
  bool set_decorations(std::string_view label, bool decorated);
  // Makes the web view ignore the browser's own keys (reload, back and forward, zoom, the
  // inspector) and drops navigation entries from its context menu; editing keys keep working.
  bool disable_browser_accelerator_keys(std::string_view label);

  // ---- the page ----
  // Sends event `name` to the page's listeners. Any thread.
  void emit(std::string_view name, const Json& payload);
  // Hands `value` to the page's callback `callback_id` (made by transformCallback), as a
  // command's channel does while it runs. Any thread.
  void send_to_callback(int64_t callback_id, const Json& value);
  // Runs `body` as an async function in the page and hands its JSON result (or the thrown
  // text) to `done` on the main thread. For tests and tools.
  void evaluate(std::string body, std::function<void(Result<Json>)> done);
  // The address the web view shows.
  std::string view_uri() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend class AppBuilder;
  App();
  const std::any* managed(std::type_index type) const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tw
