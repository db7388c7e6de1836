// The first-content benchmark's baseline: a window of the program's size holding nothing but a
// WebKit web view that shows the HTML file it is given, with no bridge, no scheme of its own
// and nothing to fetch.
//   tarnwick-bare-view PAGE.html
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::cerr << "usage: tarnwick-bare-view PAGE.html\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream html;
  html << in.rdbuf();
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.str().c_str(), "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
