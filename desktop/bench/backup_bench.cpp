// Benchmark of the backup run: `download_albums` without a window against the stand-in server,
// which runs as a separate process, beside `curl --parallel --parallel-max 4` fetching the same
// media files. Prints figures; asserts nothing.
//
//   tarnwick-bench                          the four standard cases
//   tarnwick-bench --photos 200 --size 1048576 --latency 20
//                                           one case of your own (and its re-run)
//
// Cases: 1,000 photos of 1 MiB (own albums); the same again with everything saved; 10,000 small
// photos; one 1 GiB video. Each run happens in a child process, so its peak resident memory is
// its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "download/backup_run.hpp"
#include "flickr/app_state.hpp"
#include "platform/http_client.hpp"
#include "standin/backup_methods.hpp"
#include "standin/server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tw::Json;

constexpr const char* kMember = "10000001@N01";

struct Shape {
  uint64_t photos = 1000;
  uint64_t size = 1 << 20;
  bool video = false;
  int latency_ms = 0;
};

std::string photo_id(uint64_t i) {
  return std::to_string(80000000000ull + i);
}
std::string secret_of(uint64_t i) {
  return "b" + std::to_string(i % 9973);
}

// The world both the server and the baseline derive from the shape.
tw::standin::SampleData world(const Shape& s) {
  tw::standin::SampleData d;
  d.members.push_back(tw::standin::Member{kMember, "bench", "Bench Mark", "", "0", 0,
                                          "flickr-token-bench", "flickr-secret-bench"});
  tw::standin::Album album{"72157699999999999", kMember, "Bench", "", photo_id(0), {}};
  for (uint64_t i = 0; i < s.photos; ++i) {
    tw::standin::Photo p;
    p.id = photo_id(i);
    p.owner = kMember;
    p.title = "Photo " + std::to_string(i);
    p.server = "65535";
    p.secret = secret_of(i);
    p.media = s.video ? "video" : "photo";
    d.photos.push_back(p);
    album.photo_ids.push_back(p.id);
  }
  d.albums.push_back(album);
  return d;
}

tw::standin::MediaFile media_of(const Shape& s) {
  return s.video ? tw::standin::MediaFile::mp4(s.size) : tw::standin::MediaFile::jpeg(s.size);
}

// ---- the server process ----

int serve(const Shape& s) {
  auto load = std::make_shared<tw::standin::LoadGauge>();
  tw::standin::MediaHost media(load);
  tw::standin::Server server(world(s));
  if (!media.start() || !server.start()) return 1;
  tw::standin::install_backup_methods(
      server, tw::standin::BackupOptions{.media_base = media.base_url(),
                                         .load = load,
                                         .latency = std::chrono::milliseconds(s.latency_ms)});
  for (uint64_t i = 0; i < s.photos; ++i)
    media.add(photo_id(i), media_of(s));
  server.on_get("/bench/stats", [&](const tw::standin::GetCall& call) {
    return tw::standin::Reply::json(Json{{"api_calls", call.server.count("/api")},
                                         {"media_requests", media.requests().size()},
                                         {"media_bytes", media.bytes_sent()}});
  });
  server.on_get("/bench/reset", [&](const tw::standin::GetCall& call) {
    call.server.clear_requests();
    return tw::standin::Reply::json(Json::object());
  });
  const auto grant = server.grant_for(kMember);
  std::printf("%s %s %s %s\n", server.base_url().c_str(), media.base_url().c_str(),
              grant.access_token.c_str(), grant.refresh_token.c_str());
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}

// ---- the run process ----

int run(const std::string& api, const std::string& access, const std::string& refresh,
        const std::string& dest, const std::string& data) {
  auto http = tw::HttpClient::create();
  if (!http) return 1;
  tw::AppState state;
  state.session = std::make_shared<tw::SessionCell>();
  state.session->value = tw::Session{
      "flickr-token-bench", "flickr-secret-bench", kMember, "bench", "Bench Mark", access, refresh};
  state.api.base = api;
  state.api.http = *http;
  state.api.session = state.session;
  state.cancel = std::make_shared<std::atomic<bool>>(false);
  tw::AppHandle app;
  app.data_dir = tw::DataDir::at(data);
  tw::DownloadRequest req;
  req.albums = {tw::DownloadAlbum{"72157699999999999", "Bench", false, "set"}};
  req.size = "Original";
  req.dest_dir = dest;
  req.started_at = "2025-01-01 00:00:00";
  const auto start = Clock::now();
  auto result = tw::download_albums(app, state, req);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (!result) {
    std::fprintf(stderr, "run failed: %s\n", result.error().c_str());
    return 1;
  }
  std::printf("%.6f\n", wall);
  return 0;
}

// ---- the driver ----

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  int in = -1;
};

Child spawn(const std::vector<std::string>& args) {
  int out_pipe[2], in_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(in_pipe) != 0) std::exit(1);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_pipe[1]);
  ::close(in_pipe[0]);
  c.out = ::fdopen(out_pipe[0], "r");
  c.in = in_pipe[1];
  return c;
}

std::string read_line(FILE* f) {
  std::string line;
  for (int ch; (ch = std::fgetc(f)) != EOF && ch != '\n';)
    line += static_cast<char>(ch);
  return line;
}

// Waits for the child; its peak resident memory in KiB.
long finish(Child& c, int* status) {
  if (c.in >= 0) ::close(c.in);
  struct rusage usage {};
  ::wait4(c.pid, status, 0, &usage);
  if (c.out) std::fclose(c.out);
  return usage.ru_maxrss;
}

std::string self_path() {
  return fs::read_symlink("/proc/self/exe").string();
}

std::vector<std::string> shape_args(const Shape& s) {
  return {"--photos",
          std::to_string(s.photos),
          "--size",
          std::to_string(s.size),
          "--latency",
          std::to_string(s.latency_ms),
          s.video ? "--video" : "--photo"};
}

Json get_json(tw::HttpClient& http, const std::string& url) {
  tw::HttpRequest request;
  request.url = url;
  auto r = http.send(request);
  if (!r) return Json::object();
  return tw::parse_strict(r->body).value_or(Json::object());
}

// The same media with curl, four transfers at a time; the wall time in seconds.
double curl_baseline(const Shape& s, const std::string& media_base, const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path config = dir / "urls.txt";
  {
    std::ofstream out(config);
    for (uint64_t i = 0; i < s.photos; ++i) {
      const std::string path =
          s.video ? "/media/" + photo_id(i) + "_v_video.mp4"
                  : tw::standin::MediaHost::media_path(photo_id(i), secret_of(i), "o", "jpg");
      out << "url = \"" << media_base << path << "\"\noutput = \"" << (dir / photo_id(i)).string()
          << "\"\n";
    }
  }
  const std::string command =
      "curl --silent --no-progress-meter --fail --parallel --parallel-max 4 -K '" +
      config.string() + "' > /dev/null 2>&1";
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (rc != 0) std::fprintf(stderr, "curl baseline exited with %d\n", rc);
  fs::remove_all(dir);
  return wall;
}

struct Figures {
  double wall = 0;
  long rss_kib = 0;
  uint64_t api_calls = 0;
  uint64_t bytes = 0;
};

void print(const std::string& name, const Shape& s, const Figures& f, double baseline) {
  std::printf("%-28s photos %6llu  size %10llu B  latency %3d ms\n", name.c_str(),
              static_cast<unsigned long long>(s.photos), static_cast<unsigned long long>(s.size),
              s.latency_ms);
  std::printf(
      "  wall %9.3f s   %9.1f photos/s   %6.3f API calls/photo   %8.1f MiB/s   peak RSS "
      "%7.1f MiB   curl %8.3f s   ratio %5.2fx\n",
      f.wall, s.photos / f.wall, static_cast<double>(f.api_calls) / s.photos,
      f.bytes / f.wall / (1024.0 * 1024.0), f.rss_kib / 1024.0, baseline, f.wall / baseline);
  std::fflush(stdout);
}

// One shape: the run, the re-run over the saved files, and the curl baseline.
void bench(const std::string& name, const Shape& s, bool rerun) {
  const fs::path work =
      fs::temp_directory_path() / ("tarnwick-bench-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  std::vector<std::string> serve_args{self_path(), "--serve"};
  for (auto& a : shape_args(s))
    serve_args.push_back(a);
  Child server = spawn(serve_args);
  std::string api, media, access, refresh;
  {
    std::istringstream ready(read_line(server.out));
    ready >> api >> media >> access >> refresh;
  }
  if (api.empty()) {
    std::fprintf(stderr, "stand-in did not start\n");
    std::exit(1);
  }
  auto http = tw::HttpClient::create().value();

  auto one_run = [&](const std::string& label) {
    (void)get_json(*http, api + "/bench/reset");
    const Json before = get_json(*http, api + "/bench/stats");
    Child runner = spawn({self_path(), "--run", api, access, refresh, (work / "dest").string(),
                          (work / "data").string()});
    const std::string wall = read_line(runner.out);
    int status = 0;
    const long rss = finish(runner, &status);
    const Json after = get_json(*http, api + "/bench/stats");
    Figures f;
    f.wall = wall.empty() ? 0 : std::stod(wall);
    f.rss_kib = rss;
    f.api_calls = after.value("api_calls", 0ull);
    f.bytes = after.value("media_bytes", 0ull) - before.value("media_bytes", 0ull);
    if (f.wall <= 0) {
      std::fprintf(stderr, "%s: the run failed\n", label.c_str());
      return Figures{};
    }
    return f;
  };

  const Figures first = one_run(name);
  const double baseline = curl_baseline(s, media, work / "curl");
  print(name, s, first, baseline);
  if (rerun) {
    const Figures again = one_run(name + ", all saved");
    print(name + ", all saved", s, again, baseline);
  }
  finish(server, nullptr);
  fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
  Shape shape;
  bool custom = false;
  std::string mode;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--serve" || a == "--run") {
      mode = a;
    } else if (a == "--photos") {
      shape.photos = std::stoull(value());
      custom = true;
    } else if (a == "--size") {
      shape.size = std::stoull(value());
      custom = true;
    } else if (a == "--latency") {
      shape.latency_ms = std::stoi(value());
      custom = true;
    } else if (a == "--video") {
      shape.video = true;
    } else if (a == "--photo") {
      shape.video = false;
    } else if (mode == "--run") {
      rest.push_back(a);
    } else {
      std::fprintf(stderr, "usage: %s [--photos N] [--size BYTES] [--latency MS] [--video]\n",
                   argv[0]);
      return 2;
    }
  }
  if (mode == "--serve") return serve(shape);
  if (mode == "--run") {
    if (rest.size() != 5) return 2;
    return run(rest[0], rest[1], rest[2], rest[3], rest[4]);
  }
  if (custom) {
    bench("custom", shape, true);
    return 0;
  }
  bench("1,000 photos of 1 MiB", Shape{1000, 1 << 20, false, shape.latency_ms}, true);
  bench("10,000 small photos", Shape{10000, 16 * 1024, false, shape.latency_ms}, false);
  bench("one 1 GiB video", Shape{1, 1ull << 30, true, shape.latency_ms}, false);
  return 0;
}
