// A program that leaks on purpose, for the suite that checks what the LeakSanitizer settings of
// the instrumented suites let through. It ends with exit(), so that the leak check runs; its exit
// status is then the check's verdict.
//
//   own <kind> <place>  this program's code makes a block of <kind> and drops it, in <place>:
//     kinds:  new          a block of its own, from new
//             glib-string  a string from GLib's allocator
//             gobject      a GObject
//             gbytes       a GBytes
//             dbus-message a D-Bus message
//             widget       a GTK widget
//             user-script  a WebKit object: a user script
//     places: plain        its own code, on a thread of its own
//             page-message the handler of a page's message, called by the web view's dispatch
//                          (whose frames lie beneath it)
//             web-process-terminated
//                          the web view's "web-process-terminated" handler, called from the web
//                          view's run loop when its web process was killed
//   system-fonts      text laid out and drawn, everything this program owns freed: what is left
//                     is fontconfig's cache
//   system-web-view   a web view loads a page and lives until the end: what is left is held
//                     where LeakSanitizer cannot look (the JavaScript engine's heap)
//   system-js-context a JavaScript context of this program's lives until the end: what is left
//                     are the names the engine made for the context's global object, held in
//                     its heap, in its own code that GLib called while it built the context
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <pango/pangocairo.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "support/support.hpp"

namespace {

// The leaked pointer passes through here so that the compiler keeps the allocation; it is
// cleared at once, so nothing the leak check scans still points at the block.
void* volatile sink = nullptr;

[[gnu::noinline]] void drop_new_block() {
  sink = new char[64];
  sink = nullptr;
}

[[gnu::noinline]] void drop_glib_string() {
  sink = g_strdup_printf("dropped %d", 42);
  sink = nullptr;
}

[[gnu::noinline]] void drop_gobject() {
  sink = g_object_new(G_TYPE_OBJECT, nullptr);
  sink = nullptr;
}

[[gnu::noinline]] void drop_gbytes() {
  static const char data[] = "dropped";
  sink = g_bytes_new(data, sizeof data);
  sink = nullptr;
}

[[gnu::noinline]] void drop_dbus_message() {
  sink = g_dbus_message_new_method_call("org.example.Probe", "/", "org.example.Probe", "Drop");
  sink = nullptr;
}

[[gnu::noinline]] void drop_widget() {
  sink = gtk_label_new("dropped");
  sink = nullptr;
}

[[gnu::noinline]] void drop_user_script() {
  sink = webkit_user_script_new("void 0", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  sink = nullptr;
}

struct Kind {
  std::string_view name;
  void (*drop)();
};

constexpr Kind kKinds[] = {
    {"new", drop_new_block},
    {"glib-string", drop_glib_string},
    {"gobject", drop_gobject},
    {"gbytes", drop_gbytes},
    {"dbus-message", drop_dbus_message},
    {"widget", drop_widget},
    {"user-script", drop_user_script},
};

// Run on a thread of its own, which is gone before the check: no stale copy of the pointer
// stays on a stack that is scanned.
void on_own_thread(void (*leak)()) {
  std::thread(leak).join();
}

void draw_text() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 50);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 12");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "Tarnwick", -1);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Where the leak check still reaches the context: what is left unreachable is only what the
// engine keeps in its own heap.
JSCContext* kept_context = nullptr;

// jsc_context_new asks GLib to construct the context, and GLib calls the engine's own set-up,
// which makes the global object: above the engine's frames that allocate its names, the nearest
// frame is GLib's, and this program's lie further up.
int keep_js_context() {
  kept_context = jsc_context_new();
  return 0;
}

// Where the web view's handlers leak.
enum class LeakIn { nothing, page_message, web_process_terminated };

struct Page {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  LeakIn leak_in = LeakIn::nothing;
  void (*drop)() = nullptr;
  bool answered = false;
  bool terminated = false;
};

[[gnu::noinline]] gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
  auto& page = *static_cast<Page*>(data);
  if (page.leak_in == LeakIn::page_message) page.drop();
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "ok");
  if (answer) {
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  }
  page.answered = true;
  g_main_loop_quit(page.loop);
  return TRUE;
}

[[gnu::noinline]] void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                                 gpointer data) {
  auto& page = *static_cast<Page*>(data);
  if (page.leak_in == LeakIn::web_process_terminated) page.drop();
  page.terminated = true;
  g_main_loop_quit(page.loop);
}

// A page posts one message to a handler registered the way the program registers its own; the
// web view stays until the end. With a leak in "web-process-terminated", its web process is
// then killed, as a crash would end it.
int load_page(LeakIn leak_in, void (*drop)() = nullptr) {
  if (!gtk_init_check(nullptr, nullptr)) return 3;
  Page page;
  page.leak_in = leak_in;
  page.drop = drop;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "probe",
                                                                              nullptr)) {
    return 4;
  }
  g_signal_connect(content, "script-message-with-reply-received::probe", G_CALLBACK(on_message),
                   &page);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &page);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_html(
      view, "<script>webkit.messageHandlers.probe.postMessage('hello')</script>", nullptr);
  g_timeout_add_seconds(
      120,
      +[](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      page.loop);
  g_main_loop_run(page.loop);
  if (!page.answered) return 5;
  if (leak_in == LeakIn::web_process_terminated) {
    const pid_t web_process = tw::test::child_named(getpid(), "WebKitWebProces");
    if (web_process <= 0 || kill(web_process, SIGKILL) != 0) return 6;
    g_main_loop_run(page.loop);
    if (!page.terminated) return 7;
  }
  // A few more turns of the loop, over the stack the handler ran on.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  return 0;
}

// Leaks a block of `kind` in `place`, as the header says.
int leak_own(std::string_view kind, std::string_view place) {
  void (*drop)() = nullptr;
  for (const Kind& k : kKinds) {
    if (k.name == kind) drop = k.drop;
  }
  if (drop == nullptr) return 2;
  if (place == "plain") {
    // GTK's and WebKit's objects want GTK set up, though nothing here is shown.
    if (!gtk_init_check(nullptr, nullptr)) return 3;
    on_own_thread(drop);
    return 0;
  }
  if (place == "page-message") return load_page(LeakIn::page_message, drop);
  if (place == "web-process-terminated") return load_page(LeakIn::web_process_terminated, drop);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  int status = 2;
  if (what == "own" && argc > 3) {
    status = leak_own(argv[2], argv[3]);
  } else if (what == "system-fonts") {
    draw_text();
    status = 0;
  } else if (what == "system-web-view") {
    status = load_page(LeakIn::nothing);
  } else if (what == "system-js-context") {
    status = keep_js_context();
  }
  if (status == 2) std::fprintf(stderr, "leak_probe: unknown case\n");
  std::fflush(nullptr);
  std::exit(status);
}
