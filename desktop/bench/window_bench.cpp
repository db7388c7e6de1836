// The real window at work: the program built for automation (the real-app suite's build)
// against the stand-in in this process, driven through WebKitWebDriver. Each measure is taken
// twice in the same run, in turn: with the painting the program chooses for this machine (on
// one without a GPU: compositing off only while a run is on), and with WebKit's accelerated
// compositing on throughout (WEBKIT_DISABLE_COMPOSITING_MODE=0, which the program leaves as it
// is), the way it painted before it chose.
//
//   tarnwick-window-bench [--cpu] [--seconds S]   the running face held on screen: CPU time
//                                                 of the program and its web process over S
//                                                 seconds (20) and whether the spinner turns,
//                                                 beside a bare web view showing the face's
//                                                 spinner alone, painted as during the run
//   tarnwick-window-bench --scroll [--runs N]     2,000 albums with covers scrolled top to
//                                                 bottom: frames over 50 ms (N runs each, 3)
//   tarnwick-window-bench --shots DIR             every screen grabbed from the display as
//                                                 DIR/{chosen,compositing}-SCREEN.png
//
// Needs the test environment (scripts/with-test-env) and the automation build
// (ctest -R e2e_build_app, or desktop/tests/e2e/build_app.sh).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/app_run.hpp"
#include "platform/secret_store.hpp"
#include "shell/web_rendering.hpp"
#include "standin/control_routes.hpp"
#include "support/support.hpp"

namespace {

using namespace tw;
using namespace tw::e2e;
using Clock = std::chrono::steady_clock;

constexpr const char* kOwnAlbum = "72157600000000001";  // Harbour: 2 photos
constexpr const char* kOddAlbum = "72157600000000009";  // 6 photos
constexpr const char* kCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* kCpuPainter = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

struct Round {
  const char* name;
  std::optional<std::string> compositing;  // WEBKIT_DISABLE_COMPOSITING_MODE for the round
};
const Round kRounds[] = {{"chosen", std::nullopt}, {"compositing", "0"}};

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// The round's setting while it lives; the "chosen" round leaves the environment as it is.
struct RoundEnv {
  explicit RoundEnv(const Round& round) {
    if (round.compositing) set.emplace(kCompositing, round.compositing);
  }
  std::optional<test::ScopedEnv> set;
};

std::string js(const std::string& text) {
  return dump_compact(Json(text));
}

double load_average() {
  double one = 0;
  std::istringstream(slurp("/proc/loadavg")) >> one;
  return one;
}

// ---- the stand-in: the suite's world, covers, and optionally 2,000 more albums ----

// A cover of 640 × 480 (Flickr's "_z"), a pattern of its own per variant, 70–130 KB as JPEG.
std::string cover_jpeg(int variant) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 640, 480);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  uint32_t seed = 2654435761u * static_cast<uint32_t>(variant + 1);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      seed = seed * 1664525u + 1013904223u;
      guchar* p = px + y * stride + x * 3;
      const int noise = static_cast<int>(seed >> 27);
      p[0] = static_cast<guchar>((x / 3 + variant * 40 + noise) & 0xff);
      p[1] = static_cast<guchar>((y / 2 + variant * 70 + noise) & 0xff);
      p[2] = static_cast<guchar>(((x + y) / 5 + variant * 20 + noise) & 0xff);
    }
  }
  gchar* buf = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pb, &buf, &size, "jpeg", nullptr, "quality", "85", nullptr);
  std::string out(buf, size);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

class StandInHere {
 public:
  explicit StandInHere(size_t extra_albums) : server_(world(extra_albums)) {
    for (int v = 0; v < 12; ++v)
      covers_.push_back(cover_jpeg(v));
    if (auto s = media_.start(); !s) throw std::runtime_error(s.error());
    standin::install_control_routes(server_, media_);
    server_.on_get(R"(/\d+/(\d+)_[^_/]+_z\.jpg)", [this](const standin::GetCall& call) {
      const std::string& id = call.matches.at(1);
      return standin::Reply::bytes(200, covers_[std::hash<std::string>{}(id) % covers_.size()],
                                   "image/jpeg");
    });
    if (auto s = server_.start(kStandInPort); !s) throw std::runtime_error(s.error());
  }
  ~StandInHere() {
    server_.stop();
    media_.stop();
  }
  size_t own_albums() const {
    const std::string& owner = server_.data().members.at(0).nsid;
    return static_cast<size_t>(std::count_if(server_.data().albums.begin(),
                                             server_.data().albums.end(),
                                             [&](const auto& a) { return a.owner == owner; }));
  }
  // Every media request waits `ms` (none: as fast as it goes).
  void media_delay(int ms) {
    media_.clear_faults();
    if (ms <= 0) return;
    for (const auto& p : server_.data().photos)
      media_.fault(p.id, standin::MediaFault{.delay = std::chrono::milliseconds(ms)}, 50);
  }

 private:
  static standin::SampleData world(size_t extra_albums) {
    standin::SampleData d = standin::e2e_world();
    const std::string owner = d.members.at(0).nsid;
    std::vector<std::string> own_photos;
    for (const auto& p : d.photos)
      if (p.owner == owner) own_photos.push_back(p.id);
    for (size_t i = 0; i < extra_albums; ++i) {
      const std::string& cover = own_photos[i % own_photos.size()];
      d.albums.push_back(standin::Album{std::to_string(72157700000000000ull + i),
                                        owner,
                                        "Walk " + std::to_string(i + 1),
                                        "",
                                        cover,
                                        {cover}});
    }
    return d;
  }
  standin::Server server_;
  standin::MediaHost media_;
  std::vector<std::string> covers_;
};

// ---- the program under the driver ----

struct Session {
  Desktop desk = Desktop::make();
  std::unique_ptr<App> app;
};

Result<std::unique_ptr<Session>> start_program(const std::string& program) {
  auto s = std::make_unique<Session>();
  s->desk.remember_folder(s->desk.dest());
  // A session left in the keyring would sign the program in at start.
  (void)desktop_secret_store()->remove(SecretKey{"com.ostlerbrook.tarnwick", "flickr-session"});
  auto app = App::launch(program, s->desk);
  if (!app) return fail(app.error());
  s->app = std::move(*app);
  return s;
}

Status select_album(App& app, const std::string& id) {
  const std::string tile = ".tile[data-id=\"" + id + "\"]";
  if (!app.wait_for(
          "const t = document.querySelector(" + js(tile) +
              "); if (!t) return false; t.scrollIntoView({block: 'nearest'});"
              "const r = t.getBoundingClientRect();"
              "const e = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);"
              "return e !== null && t.contains(e);",
          30s)) {
    return fail("tile " + id + " never took input");
  }
  return app.click(tile);
}

Status open_review(App& app) {
  if (!app.wait_for("return !document.querySelector('.run-btn').disabled;"))
    return fail("Run backup stays disabled");
  if (auto s = app.click(".run-btn"); !s) return s;
  if (!app.wait_shown(".review-panel")) return fail("no review: " + app.text("body"));
  if (!app.wait_for("return !document.querySelector('.review-start').disabled;"))
    return fail("Start stays disabled");
  return {};
}

bool face_is(App& app, const std::string& face, std::chrono::milliseconds limit = 60s) {
  return app.wait_for("return document.querySelector('.dlbar')?.dataset.face === " + js(face),
                      limit);
}

// Every cover in view has loaded.
bool covers_in_view(App& app) {
  return app.wait_for(
      "const imgs = [...document.querySelectorAll('.tile img')].filter((i) => {"
      "  const r = i.getBoundingClientRect(); return r.bottom > 0 && r.top < innerHeight; });"
      "return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0);",
      30s);
}

// ---- CPU time ----

// Seconds of CPU the process has used (user and system).
double cpu_seconds(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close_paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string environment_of(pid_t pid, const std::string& name) {
  return environment_value(pid, name).value_or("(unset)");
}

// Cores each process used on average over `seconds`.
std::vector<double> cores_over(const std::vector<pid_t>& pids, int seconds) {
  std::vector<double> before;
  for (pid_t p : pids)
    before.push_back(cpu_seconds(p));
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> out;
  for (size_t i = 0; i < pids.size(); ++i)
    out.push_back((cpu_seconds(pids[i]) - before[i]) / wall);
  return out;
}

// The running face's spinner alone, as the page draws it.
constexpr const char* kSpinnerPage = R"(<!doctype html><html><head><meta charset="utf-8">
<style>
body { margin: 0; background: #fff; }
.spinner { display: inline-block; margin: 40px; width: 17px; height: 17px;
  border: 2.5px solid #ffd0e7; border-top-color: #ff0084; border-radius: 50%;
  animation: spin 0.7s linear infinite; }
@keyframes spin { to { transform: rotate(360deg); } }
</style></head><body><span class="spinner"></span></body></html>)";

int cpu_mode(const std::string& program, const std::string& bare, int seconds) {
  StandInHere standin(0);
  const fs::path page = fs::temp_directory_path() / "tarnwick-spinner.html";
  std::ofstream(page) << kSpinnerPage;
  std::printf("the running face on screen, CPU time over %d s (cores on average)\n", seconds);
  for (const Round& round : kRounds) {
    const RoundEnv round_env(round);
    auto s = start_program(program);
    if (!s) return std::fprintf(stderr, "%s\n", s.error().c_str()), 1;
    App& app = *(*s)->app;
    if (auto in = sign_in(app, (*s)->desk); !in)
      return std::fprintf(stderr, "%s\n", in.error().c_str()), 1;
    // Each photo takes a minute: the run stays on its running face while it is sampled.
    standin.media_delay(60000);
    if (auto st = select_album(app, kOddAlbum); !st)
      return std::fprintf(stderr, "%s\n", st.error().c_str()), 1;
    if (auto st = open_review(app); !st) return std::fprintf(stderr, "%s\n", st.error().c_str()), 1;
    app.click(".review-start");
    if (!face_is(app, "running", 30s)) return std::fprintf(stderr, "no running face\n"), 1;
    std::this_thread::sleep_for(2s);
    const pid_t prog = app.program_pid();
    const pid_t web = child_named(prog, "WebKitWebProces");
    const pid_t net = child_named(prog, "WebKitNetworkPr");
    const double load = load_average();
    const auto c = cores_over({prog, web, net}, seconds);
    const std::string face =
        app.script("return document.querySelector('.dlbar')?.dataset.face ?? null;")->dump();
    const bool turning = moves_on_screen(app, ".dlbar .spinner", 2s);
    std::printf(
        "  %-11s program %.3f  web process %.3f  together %.3f  (network process %.3f; face "
        "at the end %s; the spinner %s on screen; load average %.1f; the web process got "
        "%s=%s, %s=%s)\n",
        round.name, c[0], c[1], c[0] + c[1], c[2], face.c_str(), turning ? "turned" : "STOOD STILL",
        load, kCpuPainter, environment_of(web, kCpuPainter).c_str(), kCompositing,
        environment_of(web, kCompositing).c_str());
    (*s)->app->kill_program();
    s->reset();
    standin.media_delay(0);

    // The bare web view with the same painting: the program's choice during a run made here,
    // for it alone.
    const test::ScopedEnv keep_painter(kCpuPainter, env_value(kCpuPainter));
    const test::ScopedEnv keep_compositing(kCompositing, env_value(kCompositing));
    const bool no_compositing = compositing_follows_runs();
    choose_web_rendering();
    if (no_compositing) ::setenv(kCompositing, "1", 1);
    auto bare_pid = spawn({bare, page.string()}, {});
    if (!bare_pid) return std::fprintf(stderr, "%s\n", bare_pid.error().c_str()), 1;
    pid_t bpid = *bare_pid;
    pid_t bweb = 0;
    for (int i = 0; i < 100 && bweb == 0; ++i) {
      std::this_thread::sleep_for(100ms);
      bweb = child_named(bpid, "WebKitWebProces");
    }
    std::this_thread::sleep_for(2s);
    const double bload = load_average();
    const auto b = cores_over({bpid, bweb}, seconds);
    std::printf(
        "  %-11s bare web view %.3f  its web process %.3f  together %.3f  (the spinner alone; "
        "load average %.1f)\n",
        round.name, b[0], b[1], b[0] + b[1], bload);
    stop(bpid);
  }
  fs::remove(page);
  return 0;
}

// ---- scrolling ----

// Scrolls the gallery `step` views a frame from the top to the fraction `until` of its height;
// the frame times, and whether the last tile was drawn at the end.
constexpr const char* kScroll = R"(
const [step, until, lastId, done] = arguments;
const content = document.querySelector('.content');
content.scrollTop = 0;
const frames = [];
let last = null;
const tick = (t) => {
  if (last !== null) frames.push(t - last);
  last = t;
  const end = content.scrollHeight * until - 1;
  if (content.scrollTop + content.clientHeight >= Math.min(end, content.scrollHeight - 1)) {
    return done({frames, bottom: document.querySelector(`.tile[data-id="${lastId}"]`) !== null});
  }
  content.scrollTop += Math.round(content.clientHeight * step);
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
)";

struct Pace {
  const char* name;
  double step, until;
};
const Pace kPaces[] = {
    {"a view a frame (the scroll bar dragged)", 1, 1},
    {"an eighth of a view a frame over the first quarter (a fling)", 0.125, 0.25}};

int scroll_mode(const std::string& program, int runs) {
  constexpr size_t kAlbums = 2000;
  StandInHere standin(kAlbums);
  const std::string last_id = std::to_string(72157700000000000ull + kAlbums - 1);
  struct Tally {
    int long_frames = 0, frames = 0;
    double worst = 0;
    bool bottom = true;
  };
  std::vector<std::vector<Tally>> tally(std::size(kRounds), std::vector<Tally>(std::size(kPaces)));
  double load_sum = 0;
  for (int r = 0; r < runs; ++r) {
    for (size_t ri = 0; ri < std::size(kRounds); ++ri) {
      const RoundEnv round_env(kRounds[ri]);
      auto s = start_program(program);
      if (!s) return std::fprintf(stderr, "%s\n", s.error().c_str()), 1;
      App& app = *(*s)->app;
      if (auto in = sign_in(app, (*s)->desk); !in)
        return std::fprintf(stderr, "%s\n", in.error().c_str()), 1;
      // Only the rows in view (and a margin) are drawn.
      if (!app.wait_for("return document.querySelectorAll('.tile').length >= 6;", 60s))
        return std::fprintf(stderr, "no gallery: %s\n", app.text("body").c_str()), 1;
      if (!covers_in_view(app)) return std::fprintf(stderr, "the covers in view did not load\n"), 1;
      std::this_thread::sleep_for(1s);
      load_sum += load_average();
      // A slow machine may take longer than the driver's usual half minute for a pass.
      app.call("POST", "/timeouts", Json{{"script", 300000}});
      for (size_t pi = 0; pi < std::size(kPaces); ++pi) {
        auto res =
            app.call("POST", "/execute/async",
                     Json{{"script", kScroll},
                          {"args", Json::array({kPaces[pi].step, kPaces[pi].until, last_id})}});
        if (!res) return std::fprintf(stderr, "scroll: %s\n", res.error().c_str()), 1;
        Tally& t = tally[ri][pi];
        const int long_before = t.long_frames, frames_before = t.frames;
        for (const auto& f : (*res)["frames"]) {
          const double ms = f.get<double>();
          ++t.frames;
          if (ms > 50) ++t.long_frames;
          t.worst = std::max(t.worst, ms);
        }
        if (kPaces[pi].until >= 1 && !(*res)["bottom"].get<bool>()) t.bottom = false;
        std::printf("  run %d %-11s %-5s %d frames over 50 ms of %d\n", r + 1, kRounds[ri].name,
                    pi == 0 ? "drag" : "fling", t.long_frames - long_before,
                    t.frames - frames_before);
        std::fflush(stdout);
        std::this_thread::sleep_for(500ms);
      }
    }
  }
  std::printf(
      "scrolling %zu albums with covers in the real window, %d run(s) each, in turn "
      "(load average %.1f on average)\n",
      standin.own_albums(), runs, load_sum / (runs * std::size(kRounds)));
  for (size_t pi = 0; pi < std::size(kPaces); ++pi) {
    std::printf("  %s\n", kPaces[pi].name);
    for (size_t ri = 0; ri < std::size(kRounds); ++ri) {
      const Tally& t = tally[ri][pi];
      std::printf("    %-11s %d frames over 50 ms of %d (worst %.0f ms)%s\n", kRounds[ri].name,
                  t.long_frames, t.frames, t.worst,
                  t.bottom ? "" : "  (the last tile was not drawn at the bottom)");
    }
  }
  return 0;
}

// ---- screenshots ----

// Animations stopped where both rounds agree: endless ones at their start, others at their end.
constexpr const char* kStill = R"(
for (const a of document.getAnimations()) {
  const iterations = a.effect?.getTiming().iterations;
  if (iterations === Infinity) { a.pause(); a.currentTime = 0; } else { a.finish(); }
}
document.activeElement?.blur?.();
return true;
)";

Status grab(App& app, const fs::path& file) {
  app.script(kStill);
  std::this_thread::sleep_for(700ms);
  app.script(kStill);
  std::this_thread::sleep_for(300ms);
  const std::string cmd = "import -window root '" + file.string() + "'";
  if (std::system(cmd.c_str()) != 0) return fail("cannot grab the screen into " + file.string());
  return {};
}

int shots_mode(const std::string& program, const fs::path& dir) {
  StandInHere standin(0);
  fs::create_directories(dir);
  auto check = [](const Status& s) {
    if (!s) std::fprintf(stderr, "%s\n", s.error().c_str());
    return static_cast<bool>(s);
  };
  for (const Round& round : kRounds) {
    const RoundEnv round_env(round);
    auto s = start_program(program);
    if (!s) return std::fprintf(stderr, "%s\n", s.error().c_str()), 1;
    App& app = *(*s)->app;
    const std::string prefix = std::string(round.name) + "-";
    // Grabs the screen once it has come; says which did not.
    auto at = [&](bool reached, const std::string& screen) {
      if (!reached) {
        std::fprintf(stderr, "%s: the %s screen did not come: %s\n", round.name, screen.c_str(),
                     app.text("body").c_str());
        return false;
      }
      return check(grab(app, dir / (prefix + screen + ".png")));
    };
    if (!at(app.wait_shown(".consent-check input"), "terms")) return 1;
    app.click(".consent-check input");
    app.click(".consent .btn-primary");
    if (!at(app.wait_shown(".login-cta"), "sign-in")) return 1;
    app.click(".login-cta");
    if (!at(app.wait_shown(".me-name", 40s) && covers_in_view(app) &&
                (std::this_thread::sleep_for(1s), true),
            "main"))
      return 1;
    if (!at(check(select_album(app, kOwnAlbum)) && check(open_review(app)), "review")) return 1;
    standin.media_delay(4000);
    app.click(".review-start");
    if (!at(face_is(app, "running", 30s), "running")) return 1;
    if (!at(face_is(app, "finished", 60s), "finished")) return 1;
    standin.media_delay(0);
    app.click(".dlbar .btn-primary");
    // The longest overlay there is, started from the page so that the driver does not wait.
    app.script(
        "Math.random = () => 0.999;"
        "setTimeout(() => document.querySelector('.icon-btn.logout').click(), 50); return true;");
    // The overlay is fixed in place: it has no offset parent to tell that it is shown.
    if (!at(app.wait_for("return document.querySelector('.logout-overlay') !== null;", 5s),
            "sign-out"))
      return 1;
    app.kill_program();
    std::printf("%s: 7 screens in %s\n", round.name, dir.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "cpu", program = TW_E2E_APP, bare = TW_BENCH_BARE_VIEW;
  fs::path shots;
  int seconds = 20, runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const bool has_value = i + 1 < argc;
    if (flag == "--cpu" || flag == "--scroll") {
      mode = flag.substr(2);
    } else if (flag == "--shots" && has_value) {
      mode = "shots";
      shots = argv[++i];
    } else if (flag == "--seconds" && has_value) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else if (flag == "--runs" && has_value) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (flag == "--program" && has_value) {
      program = argv[++i];
    } else {
      std::cerr << "usage: tarnwick-window-bench [--cpu [--seconds S] | --scroll [--runs N] | "
                   "--shots DIR] [--program PATH]\n";
      return 2;
    }
  }
  if (!fs::exists(program)) {
    std::cerr << "no automation build at " << program
              << " (ctest -R e2e_build_app, or desktop/tests/e2e/build_app.sh)\n";
    return 1;
  }
  // The user's own choice, if any, is what the "chosen" round measures.
  std::printf("program %s; before the program chooses: %s=%s, %s=%s\n", program.c_str(),
              kCpuPainter, env_value(kCpuPainter).value_or("(unset)").c_str(), kCompositing,
              env_value(kCompositing).value_or("(unset)").c_str());
  try {
    if (mode == "scroll") return scroll_mode(program, runs);
    if (mode == "shots") return shots_mode(program, shots);
    return cpu_mode(program, bare, seconds);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
