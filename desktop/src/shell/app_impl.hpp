// The shell's inside: GTK and WebKit objects, shared by the shell's own files only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <any>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge_rules.hpp"
#include "shell/page_revival.hpp"
#include "shell/web_rendering.hpp"

namespace tw {

// The one way out of the shell to the page: answers to calls, callback values and events, in
// the order they were posted, delivered on the main loop. A script is allowed to finish in the
// page before anything posted after it is delivered, so an event posted before a command's
// answer is seen by the page before that answer.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // Any thread.
  void post_reply(uint64_t reply_id, std::string text);
  void post_event(std::string name, Json payload);
  void post_callback(int64_t callback_id, Json value);
  // Marks of the program's work under way (WorkUnderWay), kept in order with its events; the
  // end carries the line that tells of it (`ended_line`).
  void post_work_began(std::string event, Json starting);
  void post_work_ended(std::string event, std::string line);

  // ---- main thread ----
  void attach(WebKitWebView* view);
  void detach();  // the view is going; everything still queued or held is dropped
  // The page's web process died: the events and callback values meant for that page are
  // dropped from now until the next page has committed (`page_committed`), so no script is
  // sent to a view without a page. Answers still go out: a call that outlives its page is
  // answered when it ends.
  void page_gone();
  void page_committed();
  uint64_t hold_reply(WebKitScriptMessageReply* reply, JSCContext* context);
  // The page's event listeners: event id -> {event name, callback id}.
  uint32_t listen(std::string event, int64_t handler);
  void unlisten(uint32_t event_id);
  void forget_listeners();
  // Hands the listener `event_id` what a page that subscribes must learn of the work under way
  // or just ended (WorkUnderWay::for_new_listener), as its event's. What that is, is asked when
  // the queue delivers it, after all that was posted before: a payload posted before this, the
  // work's end among them, has reached the listener first, so what it is handed is never older.
  void post_catch_up(uint32_t event_id);
  WorkUnderWay& work() { return work_; }
  // Called when work comes to be under way (true) or none is left (false).
  void on_work_changed(std::function<void(bool)> hook) { work_hook_ = std::move(hook); }
  // The line the last work to end handed with its end, "" when it handed none; from when work
  // comes to be under way again, "".
  const std::string& ended_line() const { return ended_line_; }

 private:
  struct Item {
    enum class Kind { Reply, Event, Callback, CatchUp, WorkBegan, WorkEnded } kind;
    uint64_t reply_id = 0;
    std::string text;      // reply text or event name
    Json value;            // event payload, callback value, starting payload or the end's line
    int64_t callback = 0;  // callback id, or the catching-up listener's event id
  };
  struct Held {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };
  struct Listener {
    std::string event;
    int64_t handler;
  };

  void post(Item item);
  static gboolean drain_cb(gpointer data);
  void drain();
  std::string script_for(const Item& item) const;
  // The script that hands a catching-up listener its payload, "" when there is nothing to hand;
  // `heard` gets what it hands, for once the page has run it.
  std::string catch_up_script(const Item& item,
                              std::vector<std::pair<std::string, uint64_t>>& heard);
  void answer(uint64_t reply_id, const std::string& text);
  void mark(Item item);

  std::mutex mutex_;
  std::deque<Item> items_;
  bool scheduled_ = false;

  // Main thread only.
  WebKitWebView* view_ = nullptr;
  bool busy_ = false;
  bool no_page_ = false;
  uint64_t next_reply_ = 1;
  std::unordered_map<uint64_t, Held> held_;
  uint32_t next_event_id_ = 1;
  std::map<uint32_t, Listener> listeners_;
  WorkUnderWay work_;
  std::function<void(bool)> work_hook_;
  std::string ended_line_;
};

// Events of the system's commands, and the marks of its work under way, go to the page through
// the queue.
class QueueEventSink final : public EventSink {
 public:
  explicit QueueEventSink(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}
  void emit(std::string_view name, const Json& payload) override;
  void work_began(std::string_view event, const Json& starting) override;
  void work_ended(std::string_view event, std::string_view line) override;

 private:
  std::shared_ptr<MainQueue> queue_;
};

struct WindowState {
  WindowConfig config;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Whether the window shows a frame of the desktop's; a frameless window may still be drawn
  // by GTK, with an empty title bar, for the shadow around it (`client_frame`).
  bool decorated = true;
  bool client_frame = false;
  bool accelerators_enabled = true;
  gulong resolution_handler = 0;  // the screen's "notify::resolution", while the window lives
  std::unique_ptr<RunPainting> painting;  // the view's compositing, while the view lives
  // The last primary press on the page: what a window move started by the page continues.
  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  } last_press;
};

struct App::Impl {
  App* owner = nullptr;
  AppConfig config;
  ShellOptions options;
  std::map<std::string, FacilityCommand, std::less<>> facilities;
  std::map<std::type_index, std::any> managed;
  std::function<Status(App&)> setup_hook;
  InvokeHandler invoke_handler;

  std::string token;
  std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
  std::shared_ptr<EventSink> events;
  AppHandle handle;

  WebKitWebContext* context = nullptr;
  WindowState main;  // the one window
  bool started = false;
  PageDeaths page_deaths;
  GtkWidget* given_up_face = nullptr;  // the native face that took the page's place, if given up
  GtkWidget* given_up_lines = nullptr;
  // The face's line about the work under way, or about its end.
  GtkWidget* given_up_work = nullptr;
  guint reload_source = 0;  // the pending load of a page that died; removed with the app

  GMainLoop* loop = nullptr;
  std::atomic<bool> exit_requested{false};
  std::atomic<int> exit_code{0};
  // The program file, resolved once at start: after an update has been renamed over it, the
  // running process's own link names a deleted file.
  std::string program_path;

  // The page's application listeners (event name, callback id). No application event of
  // this desktop reaches them; they go with the page that registered them.
  std::multimap<std::string, int64_t> app_listeners;

  // Resources the page holds by id (closed with "plugin:resources|close").
  std::map<uint64_t, std::any> resources;
  uint64_t next_resource = 1;

  // Builds the window and its view; show_window() puts it on screen once the set-up hook has
  // chosen its frame, which GTK fixes when the window is first realized.
  Status create_window(const WindowConfig& config);
  void show_window();
  void load_page();
  // The view's web process ended on its own: the page is loaded again in a fresh one, unless
  // it keeps dying, when the user is told once.
  void page_died();
  void give_up_page();
  void work_changed(bool under_way);
  bool set_decorations(bool decorated);
  void on_page_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void route(PageMessage message, Respond respond);
  Respond responder_for(uint64_t reply_id);
  void quit_loop();
};

}  // namespace tw
