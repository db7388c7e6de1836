// The shell's core facilities as far as the page uses them: the window, the web view, events,
// the application's facts and the page's resource handles.
#include <webkit2/webkit2.h>

#include <algorithm>

#include "build_settings.hpp"
#include "shell/app_impl.hpp"
#include "shell/facilities.hpp"

namespace tw {

namespace {

// Drops the facility prefix up to the first "|": "plugin:window|close" gives "close". A name
// without "|" comes back whole.
std::string short_name(const std::string& full) {
  size_t bar = full.find('|');
  return bar == std::string::npos ? full : full.substr(bar + 1);
}

// Builds the error text the page's argument checks expect. For example, key "x" on
// "plugin:window|monitor_from_point" gives "invalid args `x` for command `monitor_from_point`: "
// followed by the reason.
std::string arg_error(const FacilityCall& call, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + short_name(call.command) +
         "`: " + std::string(reason);
}

// Null when the arguments are not a JSON object or lack the key. A key present with a JSON null
// value still counts as present here.
const Json* arg(const FacilityCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(std::string(key));
  return it == call.args.end() ? nullptr : &*it;
}

// A missing key fails with a reason that repeats the short command name, so the whole text reads
// "invalid args `k` for command `c`: command c missing required key k".
Result<const Json*> required_arg(const FacilityCall& call, std::string_view key) {
  if (const Json* v = arg(call, key)) return v;
  return fail(arg_error(
      call, key,
      "command " + short_name(call.command) + " missing required key " + std::string(key)));
}

// Fails on a missing key or on any value that is not a JSON string; invalid_type supplies the
// wording about the value's type.
Result<std::string> text_arg(const FacilityCall& call, std::string_view key) {
  auto v = required_arg(call, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_string()) return fail(arg_error(call, key, invalid_type(**v, "a string")));
  return (*v)->get<std::string>();
}

// Only non-negative integers pass: a negative number, a fraction or a numeric string is rejected.
// The expected type is reported as "u32" while the value is read as 64 bits.
Result<uint64_t> uint_arg(const FacilityCall& call, std::string_view key) {
  auto v = required_arg(call, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_number_unsigned()) return fail(arg_error(call, key, invalid_type(**v, "u32")));
  return (*v)->get<uint64_t>();
}

// Any JSON number passes, integers included, and is read as a double.
Result<double> number_arg(const FacilityCall& call, std::string_view key) {
  auto v = required_arg(call, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_number()) return fail(arg_error(call, key, invalid_type(**v, "f64")));
  return (*v)->get<double>();
}

// Event names the page may use: letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name) {
  // An empty name is rejected. g_ascii_isalnum accepts only ASCII letters and digits, so any
  // non-ASCII byte fails the name.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// The window the call names ("label", "main" when absent); answers the call when there is none.
GtkWindow* window_of(FacilityCall& call) {
  // There is a single main window, so a label other than its own, or no window yet, fails the
  // call. A "label" that is not a string is ignored and "main" is used.
  App::Impl& impl = call.app.impl();
  std::string label = "main";
  if (const Json* l = arg(call, "label"); l && l->is_string()) label = l->get<std::string>();
  if (!impl.main.window || impl.main.config.label != label) {
    call.respond(fail("window not found"));
    return nullptr;
  }
  return GTK_WINDOW(impl.main.window);
}

// A widget that is not yet realized has no GdkWindow; it then reports no state bits, so every
// state flag reads false.
GdkWindowState gdk_state(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// The numbers are used as given; callers pass rectangles already converted to physical pixels.
Json size_json(int w, int h) {
  return Json{{"width", w}, {"height", h}};
}
Json position_json(int x, int y) {
  return Json{{"x", x}, {"y", y}};
}
Json size_json(const GdkRectangle& r) {
  return size_json(r.width, r.height);
}
Json position_json(const GdkRectangle& r) {
  return position_json(r.x, r.y);
}

// GTK's scale factor is an integer; it is widened to double for the page.
double scale_of(GtkWindow* w) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(w));
}

// GTK measures in logical pixels; the page is answered in physical ones.
GdkRectangle physical(GdkRectangle r, int scale) {
  // Every coordinate is multiplied: at scale 2, logical (10, 20) with size 800x600 becomes (20,
  // 40) with size 1600x1200.
  return GdkRectangle{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

// Where the page is on screen: the web view fills the window's content area, inside whatever
// shadow GTK draws around a frameless window.
GdkRectangle content_area(App::Impl& impl, GtkWindow* w) {
  // The web view's allocation gives the size; without a view the whole window is measured.
  GtkWidget* window = GTK_WIDGET(w);
  GtkWidget* content = impl.main.view ? GTK_WIDGET(impl.main.view) : window;
  GdkRectangle r{0, 0, gtk_widget_get_allocated_width(content),
                 gtk_widget_get_allocated_height(content)};
  // The position is the GdkWindow's screen origin plus the view's offset inside the window. Before
  // the window is realized, the position stays at (0, 0).
  if (GdkWindow* gdk = gtk_widget_get_window(window)) {
    int x = 0, y = 0, dx = 0, dy = 0;
    gdk_window_get_origin(gdk, &x, &y);
    gtk_widget_translate_coordinates(content, window, 0, 0, &dx, &dy);
    r.x = x + dx;
    r.y = y + dy;
  }
  return physical(r, static_cast<int>(scale_of(w)));
}

// The window's own rectangle, without the shadow.
GdkRectangle outer_area(GtkWindow* w) {
  // Position and size come from GTK's own tracking of the window and are then scaled the same way
  // as the content area.
  GdkRectangle r{};
  gtk_window_get_position(w, &r.x, &r.y);
  gtk_window_get_size(w, &r.width, &r.height);
  return physical(r, static_cast<int>(scale_of(w)));
}

Json monitor_json(GdkMonitor* monitor) {
  // A missing monitor answers JSON null rather than an object.
  if (!monitor) return Json(nullptr);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // Geometry and work area are both scaled by the monitor's own factor, which can differ from the
  // window's.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  geometry = physical(geometry, scale);
  work = physical(work, scale);
  // X11 gives the output's name ("HDMI-1") as the model.
  const char* name = gdk_monitor_get_model(monitor);
  return Json{{"name", name ? Json(name) : Json(nullptr)},
              {"size", size_json(geometry)},
              {"position", position_json(geometry)},
              {"workArea", {{"position", position_json(work)}, {"size", size_json(work)}}},
              {"scaleFactor", static_cast<double>(scale)}};
}

GdkDisplay* display_of(GtkWindow* w) {
  return gtk_widget_get_display(GTK_WIDGET(w));
}

// Shared by start_dragging and cursor_position as the failure for a display without a pointer.
constexpr const char* kNoPointer = "the display has no pointer";

// The pointer of the window's seat; none where the display has no seat.
GdkDevice* pointer_of(GtkWindow* w) {
  GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// The monitor whose physical rectangle holds the point, if any.
GdkMonitor* monitor_at(GdkDisplay* display, double x, double y) {
  // Bounds are half-open, so a point on a monitor's right or bottom edge belongs to its neighbour.
  // A point inside no monitor gives null, which monitor_json answers as JSON null.
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g{};
    gdk_monitor_get_geometry(monitor, &g);
    g = physical(g, gdk_monitor_get_scale_factor(monitor));
    if (x >= g.x && x < g.x + g.width && y >= g.y && y < g.y + g.height) return monitor;
  }
  return nullptr;
}

using WindowQuery = std::function<Json(App::Impl&, GtkWindow*)>;

// window_of answers a failed lookup itself, so the query runs and answers only when the window
// exists; either way each call is answered once.
FacilityCommand window_query(WindowQuery query) {
  return [query](FacilityCall& call) {
    if (GtkWindow* w = window_of(call)) call.respond(query(call.app.impl(), w));
  };
}

// Actions answer JSON null once they have run, whether or not GTK carried them out.
FacilityCommand window_action(std::function<void(App::Impl&, GtkWindow*)> action) {
  return [action](FacilityCall& call) {
    if (GtkWindow* w = window_of(call)) {
      action(call.app.impl(), w);
      call.respond(Json(nullptr));
    }
  };
}

void toggle_maximize(App::Impl& impl, GtkWindow* w) {
  // A window configured as not maximizable or not resizable is left as it is, and the call still
  // succeeds.
  if (!impl.main.config.maximizable || !impl.main.config.resizable) return;
  if (gdk_state(w) & GDK_WINDOW_STATE_MAXIMIZED) {
    gtk_window_unmaximize(w);
  } else {
    gtk_window_maximize(w);
  }
}

FacilityCommands window_facility() {
  FacilityCommands c;
  // gtk_window_close asks the window to close as the user's close button would, so the window's
  // delete handling still runs.
  c["close"] = window_action([](App::Impl&, GtkWindow* w) { gtk_window_close(w); });
  c["minimize"] = window_action([](App::Impl&, GtkWindow* w) { gtk_window_iconify(w); });
  c["toggle_maximize"] = window_action(toggle_maximize);
  // Registered under both names with the same behaviour.
  c["internal_toggle_maximize"] = window_action(toggle_maximize);
  c["start_dragging"] = [](FacilityCall& call) {
    GtkWindow* w = window_of(call);
    if (!w) return;
    // GTK moves the window with the seat's pointer and has nothing to move it with on a display
    // without one (a headless or kiosk session).
    if (!pointer_of(w)) return call.respond(fail(kNoPointer));
    // The drag starts from the last recorded button press; a recorded button of 0 falls back to
    // the primary button.
    const auto& press = call.app.impl().main.last_press;
    gtk_window_begin_move_drag(w, press.button ? press.button : GDK_BUTTON_PRIMARY, press.x_root,
                               press.y_root, press.time);
    call.respond(Json(nullptr));
  };
  // Wraps a boolean test as a window query that answers JSON true or false.
  auto flag = [](std::function<bool(App::Impl&, GtkWindow*)> f) {
    return window_query([f](App::Impl& impl, GtkWindow* w) { return Json(f(impl, w)); });
  };
  c["is_maximized"] = flag(
      [](App::Impl&, GtkWindow* w) { return (gdk_state(w) & GDK_WINDOW_STATE_MAXIMIZED) != 0; });
  c["is_minimized"] = flag(
      [](App::Impl&, GtkWindow* w) { return (gdk_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
  c["is_fullscreen"] = flag(
      [](App::Impl&, GtkWindow* w) { return (gdk_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
  c["is_focused"] = flag([](App::Impl&, GtkWindow* w) { return gtk_window_is_active(w) != 0; });
  // A frameless window is still drawn by GTK when it keeps its shadow; the page asks whether
  // it has a frame.
  c["is_decorated"] = flag([](App::Impl& impl, GtkWindow*) { return impl.main.decorated; });
  c["is_resizable"] =
      flag([](App::Impl&, GtkWindow* w) { return gtk_window_get_resizable(w) != 0; });
  c["is_visible"] =
      flag([](App::Impl&, GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != 0; });
  c["is_enabled"] =
      flag([](App::Impl&, GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)) != 0; });
  c["is_closable"] =
      flag([](App::Impl&, GtkWindow* w) { return gtk_window_get_deletable(w) != 0; });
  // These three are read from the window's configuration rather than asked of GTK.
  c["is_maximizable"] =
      flag([](App::Impl& impl, GtkWindow*) { return impl.main.config.maximizable; });
  c["is_minimizable"] =
      flag([](App::Impl& impl, GtkWindow*) { return impl.main.config.minimizable; });
  c["is_always_on_top"] =
      flag([](App::Impl& impl, GtkWindow*) { return impl.main.config.always_on_top; });
  // Geometry in physical pixels, as the page's window helpers expect.
  c["inner_size"] =
      window_query([](App::Impl& impl, GtkWindow* w) { return size_json(content_area(impl, w)); });
  c["outer_size"] = window_query([](App::Impl&, GtkWindow* w) { return size_json(outer_area(w)); });
  c["inner_position"] = window_query(
      [](App::Impl& impl, GtkWindow* w) { return position_json(content_area(impl, w)); });
  c["outer_position"] =
      window_query([](App::Impl&, GtkWindow* w) { return position_json(outer_area(w)); });
  c["scale_factor"] = window_query([](App::Impl&, GtkWindow* w) { return Json(scale_of(w)); });
  c["title"] = window_query([](App::Impl&, GtkWindow* w) {
    // A window without a title answers "".
    const char* t = gtk_window_get_title(w);
    return Json(std::string(t ? t : ""));
  });
  c["theme"] = window_query([](App::Impl&, GtkWindow*) {
    // Only GTK's prefer-dark-theme setting decides: true answers "dark", anything else "light".
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return Json(dark ? "dark" : "light");
  });
  c["available_monitors"] = window_query([](App::Impl&, GtkWindow* w) {
    Json monitors = Json::array();
    GdkDisplay* display = display_of(w);
    // One entry per monitor, in GDK's order.
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return monitors;
  });
  c["current_monitor"] = window_query([](App::Impl&, GtkWindow* w) {
    // Before the window is realized there is no GdkWindow, and the answer is null.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return monitor_json(gdk ? gdk_display_get_monitor_at_window(display_of(w), gdk) : nullptr);
  });
  c["primary_monitor"] = window_query([](App::Impl&, GtkWindow* w) {
    // Null when the display names no primary monitor.
    return monitor_json(gdk_display_get_primary_monitor(display_of(w)));
  });
  c["monitor_from_point"] = [](FacilityCall& call) {
    // The coordinates are checked before the window, so bad arguments fail even when there is no
    // window. They are taken as physical pixels and compared against scaled monitor rectangles.
    auto x = number_arg(call, "x");
    if (!x) return call.respond(fail(x.error()));
    auto y = number_arg(call, "y");
    if (!y) return call.respond(fail(y.error()));
    if (GtkWindow* w = window_of(call))
      call.respond(monitor_json(monitor_at(display_of(w), *x, *y)));
  };
  c["cursor_position"] = [](FacilityCall& call) {
    GtkWindow* w = window_of(call);
    if (!w) return;
    GdkDevice* pointer = pointer_of(w);
    if (!pointer) return call.respond(fail(kNoPointer));
    int x = 0, y = 0;
    // GDK reports the pointer in logical screen coordinates. They are scaled by the window's
    // factor, not by the factor of the monitor under the pointer.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const int s = static_cast<int>(scale_of(w));
    call.respond(position_json(x * s, y * s));
  };
  // Activities and scenes are how Android and iOS hold a window; a desktop window has neither.
  auto mobile_only = [](std::string text) {
    // The window is still looked up, so without one the call fails with "window not found" rather
    // than with the platform message.
    return [text](FacilityCall& call) {
      if (window_of(call)) call.respond(fail(text));
    };
  };
  c["activity_name"] = mobile_only("activity_name is only available on Android");
  c["scene_identifier"] = mobile_only("scene_identifier is only available on iOS");
  // An array holding the one window's label, or an empty array when no window exists.
  c["get_all_windows"] = [](FacilityCall& call) {
    Json labels = Json::array();
    if (call.app.impl().main.window) labels.push_back(call.app.impl().main.config.label);
    call.respond(labels);
  };
  return c;
}

FacilityCommands webview_facility() {
  FacilityCommands c;
  // Both labels are the window's, since the one view belongs to the one window.
  c["get_all_webviews"] = [](FacilityCall& call) {
    Json views = Json::array();
    App::Impl& impl = call.app.impl();
    if (impl.main.view) {
      views.push_back(
          Json{{"windowLabel", impl.main.config.label}, {"label", impl.main.config.label}});
    }
    call.respond(views);
  };
  // The view's place inside the window (the top left of the content area) and its size.
  c["webview_position"] = window_query([](App::Impl& impl, GtkWindow* w) {
    // The difference of two physical rectangles: content at (110, 140) in a window at (100, 100)
    // gives (10, 40).
    GdkRectangle content = content_area(impl, w), outer = outer_area(w);
    return position_json(content.x - outer.x, content.y - outer.y);
  });
  c["webview_size"] =
      window_query([](App::Impl& impl, GtkWindow* w) { return size_json(content_area(impl, w)); });
  // The developer tools stay off in this program.
  c["internal_toggle_devtools"] = [](FacilityCall& call) { call.respond(Json(nullptr)); };
  return c;
}

// The "event" argument, a name the page may use: letters, digits and "-", "/", ":", "_".
Result<std::string> event_arg(const FacilityCall& call) {
  // A missing or non-string event fails as in text_arg, before the name's characters are checked.
  auto event = text_arg(call, "event");
  if (event && !valid_event_name(*event)) {
    return fail(
        arg_error(call, "event",
                  "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  }
  return event;
}

FacilityCommands event_facility() {
  FacilityCommands c;
  // The handler is the page's callback id, handed to the queue with the event. The id the queue
  // returns is what unlisten later expects as "eventId".
  c["listen"] = [](FacilityCall& call) {
    auto event = event_arg(call);
    if (!event) return call.respond(fail(event.error()));
    auto handler = uint_arg(call, "handler");
    if (!handler) return call.respond(fail(handler.error()));
    App::Impl& impl = call.app.impl();
    const uint32_t id = impl.queue->listen(*event, static_cast<int64_t>(*handler));
    call.respond(Json(id));
    // A page that subscribes while work is under way, or just after it ended unheard, learns of
    // it at once, after the answer. What it learns is settled as the queue hands it over, not
    // now: the work's end, or a later event, may still be waiting in the queue ahead of it.
    impl.queue->post_catch_up(id);
  };
  c["unlisten"] = [](FacilityCall& call) {
    // Only the listener id decides what is removed; the event name must be a string but is not
    // checked against the allowed characters.
    auto event = text_arg(call, "event");
    if (!event) return call.respond(fail(event.error()));
    auto id = uint_arg(call, "eventId");
    if (!id) return call.respond(fail(id.error()));
    call.app.impl().queue->unlisten(static_cast<uint32_t>(*id));
    call.respond(Json(nullptr));
  };
  // An absent "payload" is sent as JSON null. The event goes out through App::emit, not straight
  // to the queue.
  auto emit = [](FacilityCall& call) {
    auto event = event_arg(call);
    if (!event) return call.respond(fail(event.error()));
    const Json* payload = arg(call, "payload");
    call.app.emit(*event, payload ? *payload : Json(nullptr));
    call.respond(Json(nullptr));
  };
  c["emit"] = emit;
  c["emit_to"] = emit;  // one window: every target is the page
  return c;
}

FacilityCommands app_facility() {
  FacilityCommands c;
  c["version"] = [](FacilityCall& call) { call.respond(Json(call.app.config().version)); };
  c["name"] = [](FacilityCall& call) { call.respond(Json(call.app.config().product_name)); };
  c["identifier"] = [](FacilityCall& call) { call.respond(Json(call.app.config().identifier)); };
  // The WebKitGTK library's runtime version, as "major.minor.micro".
  c["shell_version"] = [](FacilityCall& call) {
    call.respond(Json(std::to_string(webkit_get_major_version()) + "." +
                      std::to_string(webkit_get_minor_version()) + "." +
                      std::to_string(webkit_get_micro_version())));
  };
  // Always answers null.
  c["bundle_type"] = [](FacilityCall& call) { call.respond(Json(nullptr)); };
  c["supports_multiple_windows"] = [](FacilityCall& call) { call.respond(Json(false)); };
  // Listeners are stored under the event name with the page's handler id; remove_listener drops
  // them by that id.
  c["register_listener"] = [](FacilityCall& call) {
    auto event = event_arg(call);
    if (!event) return call.respond(fail(event.error()));
    auto handler = uint_arg(call, "handler");
    if (!handler) return call.respond(fail(handler.error()));
    call.app.impl().app_listeners.emplace(*event, static_cast<int64_t>(*handler));
    call.respond(Json(nullptr));
  };
  c["remove_listener"] = [](FacilityCall& call) {
    auto event = text_arg(call, "event");
    if (!event) return call.respond(fail(event.error()));
    auto channel = uint_arg(call, "channelId");
    if (!channel) return call.respond(fail(channel.error()));
    auto& listeners = call.app.impl().app_listeners;
    // Every entry under the event whose handler id equals channelId is erased. erase returns the
    // next iterator, so the walk stays valid. No match still answers null.
    auto [first, last] = listeners.equal_range(*event);
    for (auto it = first; it != last;) {
      it = it->second == static_cast<int64_t>(*channel) ? listeners.erase(it) : std::next(it);
    }
    call.respond(Json(nullptr));
  };
  return c;
}

FacilityCommands resources_facility() {
  FacilityCommands c;
  c["close"] = [](FacilityCall& call) {
    auto rid = uint_arg(call, "rid");
    if (!rid) return call.respond(fail(rid.error()));
    // erase returns the count removed, which is 0 for an unknown rid, so closing the same resource
    // twice fails the second time.
    if (call.app.impl().resources.erase(*rid) == 0) {
      return call.respond(fail("resource id " + std::to_string(*rid) + " is invalid"));
    }
    call.respond(Json(nullptr));
  };
  return c;
}

void add(App::Impl& impl, std::string_view key, FacilityCommands commands) {
  // Each command joins the table under a key such as "plugin:window|close".
  for (auto& [command, run] : commands) {
    // A facility the program registered itself keeps its own commands.
    impl.facilities.try_emplace("plugin:" + std::string(key) + "|" + command, std::move(run));
  }
}

}  // namespace

// Adds the window, webview, event, app and resources facilities, each under its key as the command
// prefix.
void register_core_facilities(App::Impl& impl) {
  add(impl, "window", window_facility());
  add(impl, "webview", webview_facility());
  add(impl, "event", event_facility());
  add(impl, "app", app_facility());
  add(impl, "resources", resources_facility());
}

// Ids come from next_resource in increasing order and are not handed out again during the run; the
// value is moved into the table.
uint64_t add_resource(App& app, std::any value) {
  App::Impl& impl = app.impl();
  uint64_t rid = impl.next_resource++;
  impl.resources[rid] = std::move(value);
  return rid;
}

// The pointer refers to the entry in the table and is null for an unknown id; closing the resource
// removes that entry.
std::any* find_resource(App& app, uint64_t rid) {
  auto& resources = app.impl().resources;
  auto it = resources.find(rid);
  return it == resources.end() ? nullptr : &it->second;
}

}  // namespace tw
