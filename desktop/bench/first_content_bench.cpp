// Window to first content, offline: the program against a bare WebKit window of the same size
// showing a page of the same size, started in turn in the same run, with this process and all
// it starts cut off every network (a network namespace with only loopback; needs root).
//
// Each launch gets a fresh home. Its window is the first top-level window mapped by the
// launched process (_NET_WM_PID); from its mapping the window is read back every few
// milliseconds until it is no longer one flat colour, which is the first content drawn.
//
//   tarnwick-first-content-bench [--runs N] [--program PATH] [--bare PATH] [--dist DIR]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/offline.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A window may go while it is read back; such errors only end that attempt.
int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

std::optional<pid_t> window_pid(Display* d, Window w) {
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<pid_t> pid;
  if (count == 1 && format == 32) pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
  XFree(data);
  return pid;
}

// Whether the window shows more than one flat colour: a blank window is all its background.
std::optional<bool> has_content(Display* d, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (img == nullptr) return std::nullopt;
  const unsigned long first = XGetPixel(img, 0, 0) & 0xFFFFFF;
  long differing = 0;
  // A handful of stray pixels (an edge, a caret) is not content; a word of text is.
  const long enough = std::max<long>(200, static_cast<long>(a.width) * a.height / 2000);
  for (int y = 0; y < a.height && differing < enough; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(img->data + y * img->bytes_per_line);
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p =
          img->bits_per_pixel == 32 ? row[x] & 0xFFFFFF : XGetPixel(img, x, y) & 0xFFFFFF;
      if (p != first) ++differing;
    }
  }
  XDestroyImage(img);
  return differing >= enough;
}

struct Timing {
  double to_window = 0;   // start to the window's mapping
  double to_content = 0;  // the window's mapping to its first content
};

std::optional<Timing> launch(Display* d, const std::vector<std::string>& args) {
  char pattern[] = "/tmp/tarnwick-first-content-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return std::nullopt;
  const fs::path home = pattern;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("HOME=") && !v.starts_with("XDG_DATA_HOME=") &&
        !v.starts_with("XDG_CONFIG_HOME=") && !v.starts_with("XDG_CACHE_HOME=")) {
      env.emplace_back(v);
    }
  }
  for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    env.push_back(std::string(var) + "=" + (home / var).string());
  std::vector<char*> argv, envp;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, True);  // drop what came before this launch

  // A group of its own, so that its helper processes end with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const auto start = Clock::now();
  const int rc = ::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "cannot start " << args[0] << ": " << std::strerror(rc) << "\n";
    fs::remove_all(home);
    return std::nullopt;
  }

  std::optional<Timing> timing;
  Window window = None;
  Clock::time_point mapped;
  const auto deadline = start + 60s;
  while (Clock::now() < deadline && window == None) {
    while (XPending(d) > 0 && window == None) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapNotify && !ev.xmap.override_redirect &&
          window_pid(d, ev.xmap.window) == pid) {
        window = ev.xmap.window;
        mapped = Clock::now();
      }
    }
    if (window == None) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 50);
    }
  }
  if (window != None) {
    const double to_window = std::chrono::duration<double, std::milli>(mapped - start).count();
    while (Clock::now() < mapped + 60s) {
      if (has_content(d, window).value_or(false)) {
        timing = Timing{to_window, ms_since(mapped)};
        break;
      }
      std::this_thread::sleep_for(2ms);
    }
  }
  XSelectInput(d, root, NoEventMask);
  ::kill(-pid, SIGTERM);
  for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) != pid; ++i)
    std::this_thread::sleep_for(50ms);
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, WNOHANG);
  fs::remove_all(home);
  if (!timing) std::cerr << args[0] << ": no window with content within 60 s\n";
  return timing;
}

// The bytes the program's page loads before it draws: the page, its script and style sheet.
uintmax_t page_bytes(const fs::path& dist) {
  uintmax_t total = fs::file_size(dist / "index.html");
  for (const auto& entry : fs::directory_iterator(dist / "assets")) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".js" || ext == ".css") total += entry.file_size();
  }
  return total;
}

// A plain page of `size` bytes: a heading and paragraphs of text in the system's faces.
std::string plain_page(uintmax_t size) {
  std::string html =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bare</title>"
      "<style>body{font:14px system-ui,sans-serif;margin:32px;color:#15171C}</style></head>"
      "<body><h1>Your photosets</h1>";
  const std::string para =
      "<p>Harbour, autumn walks and the old town at night: photos and videos waiting for "
      "their backup to a folder on this computer.</p>";
  while (html.size() + para.size() + 14 <= size)
    html += para;
  html += "</body></html>";
  return html;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this process has one thread: the namespace is the calling thread's.
  if (const std::string error = tw::test::leave_the_network(); !error.empty()) {
    std::cerr << "cannot go offline: " << error << "\n";
    return 1;
  }
  int runs = 5;
  std::string program = TW_BENCH_PROGRAM, bare = TW_BENCH_BARE_VIEW, dist = TW_DIST_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--program")
      program = argv[i + 1];
    else if (flag == "--bare")
      bare = argv[i + 1];
    else if (flag == "--dist")
      dist = argv[i + 1];
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::cerr << "no X display (run it inside scripts/with-test-env)\n";
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);

  const uintmax_t bytes = page_bytes(dist);
  const fs::path page = fs::temp_directory_path() / "tarnwick-bare-page.html";
  std::ofstream(page, std::ios::binary) << plain_page(bytes);
  std::printf(
      "offline (loopback only); program %s\nbare web view %s, a plain page of %ju bytes "
      "(the program's page, script and style sheet)\n",
      program.c_str(), bare.c_str(), bytes);

  std::vector<double> prog_content, bare_content, prog_window, bare_window;
  for (int r = 0; r < runs; ++r) {
    // In turn, so that a busy moment of the machine falls on both.
    const auto p = launch(d, {program});
    const auto b = launch(d, {bare, page.string()});
    if (!p || !b) return 1;
    prog_window.push_back(p->to_window);
    prog_content.push_back(p->to_content);
    bare_window.push_back(b->to_window);
    bare_content.push_back(b->to_content);
    std::printf(
        "run %d: window to first content  program %7.0f ms  bare %7.0f ms   "
        "(start to window %5.0f / %5.0f ms)\n",
        r + 1, p->to_content, b->to_content, p->to_window, b->to_window);
  }
  const double pm = median(prog_content), bm = median(bare_content);
  std::printf(
      "median of %d: window to first content  program %.0f ms  bare %.0f ms  ratio "
      "%.2f (start to window %.0f / %.0f ms)\n",
      runs, pm, bm, bm > 0 ? pm / bm : 0.0, median(prog_window), median(bare_window));
  fs::remove(page);
  XCloseDisplay(d);
  return 0;
}
