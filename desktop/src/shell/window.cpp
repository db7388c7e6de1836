// The window "main" and its web view: the page's origin, the bridge's message handler, what the
// view may load, and the frameless window's own resize edges.
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>

#include "build_settings.hpp"
#include "shell/accelerators.hpp"
#include "shell/app_impl.hpp"
#include "shell/bridge_rules.hpp"
#include "shell/injected_script.hpp"
#include "shell/placeholder_photos.hpp"

namespace tw {

namespace {

constexpr int kResizeBorder = 5;  // px inside the frameless window's edge that resize it

std::filesystem::path cache_home() {
  const char* xdg = g_getenv("XDG_CACHE_HOME");
  if (xdg && g_path_is_absolute(xdg)) return xdg;
  return std::filesystem::path(g_get_home_dir()) / ".cache";
}

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const char* reason,
                       const std::string& content_type, const std::string& body) {
  const gsize size = body.size();
  GBytes* bytes = g_bytes_new(body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    default:
      return "Internal Server Error";
  }
}

// Answers the web view's requests for the app's own page from the carried files, and its
// requests for decorative photographs from the carried photographs.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_uri(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                        "only tarnwick://localhost/ is served");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && is_placeholder_path(path)) {
    const PhotoAnswer photo = impl.config.photos.answer(path);
    finish_with_bytes(request, photo.status, reason_phrase(photo.status), photo.content_type,
                      photo.bytes);
    return;
  }
  auto served = impl.config.assets.serve(path ? path : "");
  if (!served) {
    GError* error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page is not part of this build");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish_with_bytes(request, 200, "OK", served->content_type, served->bytes);
}

// The view stays on the app's own page: other addresses, new windows and the navigation that
// a dropped file would start are refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      std::string_view target = uri ? uri : "";
      // Frames written inline in the page keep its content; nothing else leaves the origin.
      if (is_app_uri(target) || target == "about:srcdoc") {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);  // no downloads
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* no_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (state.accelerators_enabled) return FALSE;
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  g_list_free(items);
  // A menu left with only separators is not shown at all.
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    if (!webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(l->data))) return FALSE;
  }
  return TRUE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (state.accelerators_enabled) return FALSE;
  return is_browser_accelerator(event->keyval, event->state) ? TRUE : FALSE;
}

// Which resize edge a point of the frameless window lies on, if any.
std::optional<GdkWindowEdge> edge_at(GtkWidget* window, double x, double y) {
  const int w = gtk_widget_get_allocated_width(window);
  const int h = gtk_widget_get_allocated_height(window);
  const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

bool can_resize_from_edges(const WindowState& state) {
  if (!state.window || !state.config.resizable) return false;
  if (state.decorated) return false;
  GdkWindow* gdk = gtk_widget_get_window(state.window);
  if (!gdk) return false;
  const GdkWindowState s = gdk_window_get_state(gdk);
  return !(s & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN));
}

gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  state.last_press = {event->button, static_cast<gint>(event->x_root),
                      static_cast<gint>(event->y_root), event->time};
  if (!can_resize_from_edges(state)) return FALSE;
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(view, state.window, static_cast<int>(event->x),
                                   static_cast<int>(event->y), &x, &y);
  if (auto edge = edge_at(state.window, x, y)) {
    gtk_window_begin_resize_drag(GTK_WINDOW(state.window), *edge, event->button,
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
    return TRUE;
  }
  return FALSE;
}

gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
  auto& state = *static_cast<WindowState*>(data);
  if (!can_resize_from_edges(state)) return FALSE;
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(view, state.window, static_cast<int>(event->x),
                                   static_cast<int>(event->y), &x, &y);
  auto edge = edge_at(state.window, x, y);
  if (!edge) return FALSE;
  static constexpr const char* kCursors[] = {"nw-resize", "n-resize",  "ne-resize", "w-resize",
                                             "e-resize",  "sw-resize", "s-resize",  "se-resize"};
  GdkWindow* gdk = gtk_widget_get_window(view);
  GdkCursor* cursor =
      gdk_cursor_new_from_name(gtk_widget_get_display(view), kCursors[static_cast<int>(*edge)]);
  gdk_window_set_cursor(gdk, cursor);
  if (cursor) g_object_unref(cursor);
  return TRUE;  // the page would set its own cursor over the edge
}

// The web view zooms the page by the desktop's text scale: the screen's resolution, which GTK
// takes from the font DPI (gtk-xft-dpi) times GDK_DPI_SCALE, over the 96 dpi of an unscaled
// desktop. It says nothing of this through its own zoom level, which stays 1. The window's
// sizes are the page's CSS pixels, so they are taken times this zoom. (GDK_SCALE is another
// matter: GTK measures in logical pixels already.)
double page_zoom(GtkWidget* window) {
  const double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(window));
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

// The work area of the monitor the window is on or, before it is on screen, of the one GTK
// places it on: the pointer's, else the primary one, else the first.
GdkRectangle work_area(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* gdk = gtk_widget_get_window(window)) {
    monitor = gdk_display_get_monitor_at_window(display, gdk);
  }
  if (GdkSeat* seat = gdk_display_get_default_seat(display); !monitor && seat) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  GdkRectangle work{0, 0, G_MAXINT, G_MAXINT};
  if (monitor) gdk_monitor_get_workarea(monitor, &work);
  return work;
}

// A size in the page's CSS pixels as the window's, no larger than the work area: where the
// screen is smaller, the page scrolls.
std::pair<int, int> window_size(int width, int height, GtkWidget* window) {
  const double zoom = page_zoom(window);
  const GdkRectangle work = work_area(window);
  return {std::min(static_cast<int>(std::lround(width * zoom)), work.width),
          std::min(static_cast<int>(std::lround(height * zoom)), work.height)};
}

void set_minimum_size(const WindowState& state) {
  const WindowConfig& wc = state.config;
  if (wc.min_width <= 0 && wc.min_height <= 0) return;
  const auto [width, height] = window_size(wc.min_width, wc.min_height, state.window);
  GdkGeometry hints{};
  hints.min_width = wc.min_width > 0 ? width : 0;
  hints.min_height = wc.min_height > 0 ? height : 0;
  gtk_window_set_geometry_hints(GTK_WINDOW(state.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The content's own request holds the minimum where no window manager enforces hints.
  gtk_widget_set_size_request(GTK_WIDGET(state.view), hints.min_width, hints.min_height);
}

// A text scale changed while the program runs changes the page's zoom at once: the minimum
// follows, so the page never gets less than its own; the window keeps its size otherwise, as
// the user left it.
void on_resolution_changed(GdkScreen*, GParamSpec*, gpointer data) {
  const auto& state = *static_cast<WindowState*>(data);
  if (state.window && state.view) set_minimum_size(state);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  static_cast<App::Impl*>(data)->on_page_message(value, reply);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Listeners belong to the page that registered them.
  auto& impl = *static_cast<App::Impl*>(data);
  if (impl.main.painting) {
    if (event == WEBKIT_LOAD_STARTED) impl.main.painting->page_loading();
    if (event == WEBKIT_LOAD_FINISHED) impl.main.painting->page_loaded();
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  impl.queue->page_committed();
  impl.app_listeners.clear();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  // Whatever the reason: the program itself never ends the view's web process but by closing.
  static_cast<App::Impl*>(data)->page_died();
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<App::Impl*>(data)->main.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl.config.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), data);
}

void set_window_icon(GtkWindow* window, std::span<const unsigned char> png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

WebKitWebContext* make_context(App::Impl& impl, bool incognito) {
  WebKitWebsiteDataManager* data = nullptr;
  auto folder = impl.options.data_dir.folder();
  if (folder && !incognito) {
    const std::string base = (*folder / "webview").string();
    const std::string cache = (cache_home() / kAppIdentifier / "webview").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, "tarnwick", serve_app_scheme, &impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tarnwick");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tarnwick");
  if (impl.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &impl);
  }
  return context;
}

}  // namespace

Status App::Impl::create_window(const WindowConfig& wc) {
  if (main.window) return fail("only one window is supported");
  if (!context) context = make_context(*this, wc.incognito);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = injected_script(token, wc.label);
  const char* allow[] = {"tarnwick://localhost/*", nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "tarnwick",
                                                                              nullptr)) {
    g_object_unref(content);
    return fail("the page's message handler could not be registered");
  }
  g_signal_connect(content, "script-message-with-reply-received::tarnwick", G_CALLBACK(on_message),
                   this);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout",
      options.automation ? TRUE : FALSE, nullptr);

  // Set before the view's web process starts.
  main.painting = std::make_unique<RunPainting>(settings, compositing_follows_runs());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  main.config = wc;
  main.window = window;
  main.view = view;
  gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
  const auto [width, height] = window_size(wc.width, wc.height, window);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_resizable(GTK_WINDOW(window), wc.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), wc.decorations);
  main.decorated = wc.decorations;
  gtk_window_set_keep_above(GTK_WINDOW(window), wc.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), wc.skip_taskbar);
  gtk_window_set_deletable(GTK_WINDOW(window), wc.closable);
  if (wc.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  set_minimum_size(main);
  main.resolution_handler = g_signal_connect(gtk_widget_get_screen(window), "notify::resolution",
                                             G_CALLBACK(on_resolution_changed), &main);
  set_window_icon(GTK_WINDOW(window), config.window_icon_png);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  gtk_widget_add_events(GTK_WIDGET(view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(no_new_view), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &main);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), &main);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &main);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), &main);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer data) {
                     auto& impl = *static_cast<App::Impl*>(data);
                     g_signal_handler_disconnect(gtk_widget_get_screen(gone),
                                                 impl.main.resolution_handler);
                     impl.queue->detach();
                     impl.main.painting.reset();
                     impl.given_up_face = impl.given_up_lines = impl.given_up_work = nullptr;
                     impl.main.window = nullptr;
                     impl.main.view = nullptr;
                     impl.quit_loop();
                   }),
                   this);
  queue->attach(view);
  return {};
}

void App::Impl::show_window() {
  if (!main.window) return;
  const WindowConfig& wc = main.config;
  GtkWindow* window = GTK_WINDOW(main.window);
  if (wc.maximized) gtk_window_maximize(window);
  if (wc.fullscreen) gtk_window_fullscreen(window);
  if (wc.visible) {
    gtk_widget_show_all(main.window);
    if (wc.focus) gtk_window_present(window);
  }
  load_page();
}

void App::Impl::load_page() {
  if (!main.view) return;
  const WindowConfig& wc = main.config;
  const std::string url = std::string(kAppOrigin) + "/" + (wc.url == "index.html" ? "" : wc.url);
  webkit_web_view_load_uri(main.view, url.c_str());
}

void App::Impl::page_died() {
  if (!main.view || exit_requested) return;
  queue->page_gone();
  app_listeners.clear();
  if (given_up_face) return;
  if (!page_deaths.reload_after_death(PageDeaths::Clock::now())) {
    give_up_page();
    return;
  }
  // The new web process paints without compositing, and so does every one after it: switched
  // on under a page loaded again, compositing may leave the window one flat colour.
  if (main.painting) main.painting->page_reloading();
  // Not from inside WebKit's own signal; one load however many deaths come before it.
  if (reload_source != 0) return;
  reload_source = g_idle_add(
      +[](gpointer data) {
        auto& impl = *static_cast<App::Impl*>(data);
        impl.reload_source = 0;
        if (!impl.exit_requested) impl.load_page();
        return G_SOURCE_REMOVE;
      },
      this);
}

namespace {

GtkWidget* given_up_line(const char* text) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

}  // namespace

void App::Impl::give_up_page() {
  // The dead page's last picture, whose buttons no longer do anything, gives way to a face of
  // the window's own: a title bar with a close button (the page drew the window's only one)
  // over what is true of the program's work.
  GtkWidget* face = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), kPageGivenUpTitle);
  gtk_header_bar_set_subtitle(GTK_HEADER_BAR(bar), main.config.title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_box_pack_start(GTK_BOX(face), bar, FALSE, FALSE, 0);
  given_up_lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_start(given_up_lines, 32);
  gtk_widget_set_margin_end(given_up_lines, 32);
  gtk_widget_set_margin_top(given_up_lines, 28);
  gtk_box_pack_start(GTK_BOX(given_up_lines), given_up_line(kPageGivenUpText), FALSE, FALSE, 0);
  given_up_work = given_up_line(queue->work().any() ? kPageGivenUpWorking : kPageGivenUpIdle);
  gtk_box_pack_start(GTK_BOX(given_up_lines), given_up_work, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(face), given_up_lines, TRUE, TRUE, 0);

  // The view stays, hidden, so everything that holds it keeps a live object until the window
  // goes.
  GtkWidget* view = GTK_WIDGET(main.view);
  GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(main.window), view);
  gtk_box_pack_start(GTK_BOX(holder), face, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(holder), view, FALSE, FALSE, 0);
  g_object_unref(view);
  gtk_container_add(GTK_CONTAINER(main.window), holder);
  gtk_window_set_title(GTK_WINDOW(main.window), kPageGivenUpTitle);
  gtk_widget_show_all(holder);
  gtk_widget_hide(view);
  given_up_face = face;
}

void App::Impl::work_changed(bool under_way) {
  if (main.painting) {
    if (under_way) {
      main.painting->run_started();
    } else {
      main.painting->run_ended();
    }
  }
  // The face tells only what is true now: once the work has ended, what closing would have
  // done to it no longer is, and the program's line tells how it ended and where to see how it
  // went (the next start shows nothing of it).
  if (given_up_work) {
    const std::string& ended = queue->ended_line();
    const char* line = kPageGivenUpWorking;
    if (!under_way) line = ended.empty() ? kPageGivenUpWorkEnded : ended.c_str();
    gtk_label_set_text(GTK_LABEL(given_up_work), line);
  }
}

bool App::Impl::set_decorations(bool decorated) {
  if (!main.window) return false;
  GtkWindow* window = GTK_WINDOW(main.window);
  // GTK takes a window's own title bar away, or gives it one, only before the window is first
  // on screen.
  const bool realized = gtk_widget_get_realized(main.window);
  if (decorated) {
    if (main.client_frame) {
      if (realized) return false;
      gtk_window_set_titlebar(window, nullptr);
      main.client_frame = false;
    }
    gtk_window_set_decorated(window, TRUE);
    main.decorated = true;
    return true;
  }
  main.decorated = false;
  if (main.client_frame) return true;
  // A window with a title bar of its own gets its frame drawn by GTK: where the screen is
  // composited and the window manager takes GTK's frame extents, that frame is a shadow around
  // the window (and a band in it that resizes), and with an empty title bar it is all of the
  // frame. Elsewhere GTK would draw a solid border instead, so there the window has none.
  if (main.config.shadow && !realized &&
      gdk_screen_is_composited(gtk_widget_get_screen(main.window))) {
    GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_no_show_all(empty, TRUE);  // hidden: no height, the page starts at the top
    gtk_window_set_titlebar(window, empty);
    GtkStyleContext* style = gtk_widget_get_style_context(main.window);
    if (gtk_style_context_has_class(style, GTK_STYLE_CLASS_CSD)) {
      gtk_window_set_decorated(window, TRUE);
      main.client_frame = true;
      return true;
    }
    gtk_window_set_titlebar(window, nullptr);
    gtk_style_context_remove_class(style, "solid-csd");
  }
  gtk_window_set_decorated(window, FALSE);
  return true;
}

}  // namespace tw
