// Benchmark of the backup run: `download_albums` without a window against the stand-in server,
// which runs as a separate process, beside `curl --parallel --parallel-max 4` fetching the same
// media files. Prints figures; asserts nothing.
//
//   tarnwick-bench                          the standard cases and the big folders
//   tarnwick-bench --big-folders            only the big folders
//   tarnwick-bench --sync-cost              only what syncing the saved files costs
//   tarnwick-bench --photos 200 --size 1048576 --latency 20
//                                           one case of your own (and its re-run)
//
// Cases: 1,000 photos of 1 MiB (own albums); the same again with everything saved; 10,000 small
// photos; one 1 GiB video. Each run happens in a child process, which reads its own peak resident
// memory (VmHWM) when the run is over: the rusage of a spawned child would also count what the
// bench itself held when it spawned the child.
//
// Big folders: the strict JSON reader on objects of 10,000, 40,000 and 80,000 keys; reading and
// writing a manifest of 50,000 entries; loading one of 50,000 and 100,000 entries in the
// writer's layout and in others; a run of 25 new photos into an empty folder and into one
// whose manifest holds 50,000 entries; and a re-run over a saved folder whose manifest holds
// 5,000 or 50,000 entries (plus one batch of new photos, so the run also merges and writes the
// manifest), in photos checked per second. These runs are repeated and their medians compared,
// as ratios, within the one invocation.
//
// Sync cost: 2,000 photos of 16 KiB at 20 ms API latency against their floor (the sizes calls'
// waits, four at a time batch by batch, plus curl's time for the media); with --sync-cost also
// 1,000 photos of 1 MiB at 0 ms against curl (which syncs nothing); and what one sync of a file
// before its rename, and of a folder after one, costs on the temporary folder's disk.
#include <fcntl.h>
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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/backup_run.hpp"
#include "download/manifest.hpp"
#include "download/naming.hpp"
#include "flickr/app_state.hpp"
#include "platform/file_io.hpp"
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
  // The first `saved` photos are in the folder already, each with its manifest entry.
  uint64_t saved = 0;
};

constexpr const char* kOwner = "bench";
constexpr const char* kAlbumTitle = "Bench";
constexpr const char* kStartedAt = "2025-01-01 00:00:00";
// Photos of a folder that its album no longer lists have ids from here on.
constexpr uint64_t kUnlistedIds = 1'000'000;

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
  tw::standin::Album album{"72157699999999999", kMember, kAlbumTitle, "", photo_id(0), {}};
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

// This process's peak resident memory in KiB (VmHWM), 0 when it can't be read.
long own_peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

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
  req.albums = {tw::DownloadAlbum{"72157699999999999", kAlbumTitle, false, "set"}};
  req.size = "Original";
  req.dest_dir = dest;
  req.started_at = kStartedAt;
  const auto start = Clock::now();
  auto result = tw::download_albums(app, state, req);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (!result) {
    std::fprintf(stderr, "run failed: %s\n", result.error().c_str());
    return 1;
  }
  std::printf("%.6f %ld\n", wall, own_peak_rss_kib());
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

// Waits for the child.
void finish(Child& c, int* status) {
  if (c.in >= 0) ::close(c.in);
  ::waitpid(c.pid, status, 0);
  if (c.out) std::fclose(c.out);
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
          s.video ? "--video" : "--photo",
          "--saved",
          std::to_string(s.saved)};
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

// The stand-in in a process of its own, serving one shape.
struct Standin {
  Child process;
  std::string api, media, access, refresh;
};

Standin start_standin(const Shape& s) {
  std::vector<std::string> serve_args{self_path(), "--serve"};
  for (auto& a : shape_args(s))
    serve_args.push_back(a);
  Standin st;
  st.process = spawn(serve_args);
  std::istringstream ready(read_line(st.process.out));
  ready >> st.api >> st.media >> st.access >> st.refresh;
  if (st.api.empty()) {
    std::fprintf(stderr, "stand-in did not start\n");
    std::exit(1);
  }
  return st;
}

// One backup into `work`/dest in a child process, with the stand-in's counts around it.
Figures one_run(tw::HttpClient& http, const Standin& st, const fs::path& work,
                const std::string& label) {
  (void)get_json(http, st.api + "/bench/reset");
  const Json before = get_json(http, st.api + "/bench/stats");
  Child runner = spawn({self_path(), "--run", st.api, st.access, st.refresh,
                        (work / "dest").string(), (work / "data").string()});
  // "{wall seconds} {peak RSS KiB}", as the run measured them.
  std::istringstream measured(read_line(runner.out));
  int status = 0;
  finish(runner, &status);
  const Json after = get_json(http, st.api + "/bench/stats");
  Figures f;
  measured >> f.wall >> f.rss_kib;
  f.api_calls = after.value("api_calls", 0ull);
  f.bytes = after.value("media_bytes", 0ull) - before.value("media_bytes", 0ull);
  if (f.wall <= 0) {
    std::fprintf(stderr, "%s: the run failed\n", label.c_str());
    return Figures{};
  }
  return f;
}

fs::path fresh_work_dir() {
  const fs::path work =
      fs::temp_directory_path() / ("tarnwick-bench-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  return work;
}

// One shape: the run, the re-run over the saved files, and the curl baseline.
void bench(const std::string& name, const Shape& s, bool rerun) {
  const fs::path work = fresh_work_dir();
  Standin st = start_standin(s);
  auto http = tw::HttpClient::create().value();
  const Figures first = one_run(*http, st, work, name);
  const double baseline = curl_baseline(s, st.media, work / "curl");
  print(name, s, first, baseline);
  if (rerun) {
    const Figures again = one_run(*http, st, work, name + ", all saved");
    print(name + ", all saved", s, again, baseline);
  }
  finish(st.process, nullptr);
  fs::remove_all(work);
}

// ---- big folders ----

template <typename F>
double seconds_of(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

tw::ManifestEntry saved_entry(uint64_t i) {
  const std::string base = tw::item_base_name(i + 1, "Photo " + std::to_string(i));
  return tw::ManifestEntry{tw::item_file_name(base, "jpg"), "v" + secret_of(i), kStartedAt};
}

tw::Manifest manifest_of(uint64_t entries) {
  tw::Manifest m;
  for (uint64_t i = 0; i < entries; ++i)
    m.photos.emplace(photo_id(i), saved_entry(i));
  return m;
}

void bench_json_reader() {
  for (const uint64_t keys : {10'000ull, 40'000ull, 80'000ull}) {
    std::string text = "{";
    for (uint64_t i = 0; i < keys; ++i) {
      if (i > 0) text += ',';
      text += "\"" + photo_id(i) + "\":" + std::to_string(i);
    }
    text += '}';
    bool ok = false;
    const double wall = seconds_of([&] { ok = tw::parse_strict(text).has_value(); });
    std::printf("JSON reader, an object of %6llu keys   %9.3f s%s\n",
                static_cast<unsigned long long>(keys), wall, ok ? "" : "   (refused!)");
  }
  std::fflush(stdout);
}

void bench_manifest_file() {
  constexpr uint64_t kEntries = 50'000;
  const fs::path work = fresh_work_dir();
  const fs::path folder = work / "folder";
  fs::create_directories(folder);
  const tw::Manifest m = manifest_of(kEntries);

  tw::ManifestAdditions all;
  auto& list = all["folder"];
  for (const auto& [id, e] : m.photos)
    list.push_back(tw::ManifestAddition{id, e.file, e.version});
  const double write = seconds_of([&] { tw::save_manifests(work, kStartedAt, all); });
  size_t read_entries = 0;
  const double read = seconds_of([&] { read_entries = tw::load_manifest(folder).photos.size(); });
  const tw::ManifestAdditions one{
      {"folder", {tw::ManifestAddition{photo_id(kEntries), "new.jpg", std::nullopt}}}};
  const double merge = seconds_of([&] { tw::save_manifests(work, kStartedAt, one); });
  std::printf(
      "manifest of %llu entries: read %8.3f s (%zu entries)   write %8.3f s   merge one "
      "(read + write) %8.3f s   file %.1f MiB\n",
      static_cast<unsigned long long>(kEntries), read, read_entries, write, merge,
      fs::file_size(folder / tw::kManifestFile) / (1024.0 * 1024.0));
  std::fflush(stdout);
  fs::remove_all(work);
}

// The run's load of a manifest (LoadedManifests::load) and the whole read (load_manifest), for
// files in the writer's layout and in others, which take the full parse: the same layout with
// one escaped name, and compact JSON. Each time is the fastest of five reads, the figure least
// lifted by other work on the machine.
void bench_manifest_layouts() {
  const fs::path work = fresh_work_dir();
  const fs::path folder = work / "folder";
  fs::create_directories(folder);
  struct Layout {
    const char* name;
    std::string (*text)(const tw::Manifest&);
  };
  const Layout layouts[] = {
      {"as written", [](const tw::Manifest& m) { return tw::manifest_text(m); }},
      {"as written, one name escaped",
       [](const tw::Manifest& m) {
         tw::Manifest escaped = m;
         escaped.photos.begin()->second.file += "\"";
         return tw::manifest_text(escaped);
       }},
      {"compact",
       [](const tw::Manifest& m) {
         return tw::dump_compact(*tw::parse_strict(tw::manifest_text(m)));
       }},
  };
  auto fastest_of_five = [](auto&& f) {
    double best = seconds_of(f);
    for (int i = 1; i < 5; ++i)
      best = std::min(best, seconds_of(f));
    return best;
  };
  for (const Layout& layout : layouts) {
    double load_of[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      const uint64_t entries = k == 0 ? 50'000 : 100'000;
      const std::string text = layout.text(manifest_of(entries));
      std::ofstream(folder / tw::kManifestFile, std::ios::binary | std::ios::trunc) << text;
      size_t loaded_entries = 0, read_entries = 0;
      bool kept = false;
      const double load = fastest_of_five([&] {
        tw::LoadedManifests loaded;
        loaded.load(work, "folder");
        loaded_entries = loaded.manifests.at("folder").size();
        kept = loaded.manifests.at("folder").text().has_value();
      });
      const double read =
          fastest_of_five([&] { read_entries = tw::load_manifest(folder).photos.size(); });
      load_of[k] = load;
      std::printf(
          "manifest of %6llu entries, %-28s run's load %7.3f s (%zu entries, %s)   whole read "
          "%7.3f s (%zu entries)   file %.1f MiB\n",
          static_cast<unsigned long long>(entries), layout.name, load, loaded_entries,
          kept ? "kept as read" : "parsed", read, read_entries, text.size() / (1024.0 * 1024.0));
    }
    if (load_of[0] > 0) {
      std::printf("manifest %s: run's load of 100,000 entries against 50,000: %.2fx the time\n",
                  layout.name, load_of[1] / load_of[0]);
    }
  }
  std::fflush(stdout);
  fs::remove_all(work);
}

// A folder as earlier runs left it: the files and manifest entries of the album's first
// `listed` photos and of `unlisted` photos that the album no longer lists. With neither, no
// folder at all.
struct SavedFolder {
  fs::path path;
  std::string manifest;           // the manifest's text as planted
  std::set<std::string> planted;  // every name in the folder, the manifest's included
};

tw::Manifest manifest_of(uint64_t listed, uint64_t unlisted) {
  tw::Manifest m = manifest_of(listed);
  for (uint64_t i = 0; i < unlisted; ++i) {
    const std::string base = tw::item_base_name(i + 1, "Earlier " + std::to_string(i));
    m.photos.emplace(photo_id(kUnlistedIds + i),
                     tw::ManifestEntry{tw::item_file_name(base, "jpg"), std::nullopt, kStartedAt});
  }
  return m;
}

SavedFolder plant_saved_folder(const fs::path& dest, uint64_t listed, uint64_t unlisted) {
  SavedFolder f{dest / tw::album_folder_name(kOwner, kAlbumTitle), {}, {}};
  if (listed + unlisted == 0) return f;
  fs::create_directories(f.path);
  const tw::Manifest m = manifest_of(listed, unlisted);
  for (const auto& [id, e] : m.photos) {
    std::ofstream(f.path / e.file, std::ios::binary) << "saved";
    f.planted.insert(e.file);
  }
  f.manifest = tw::manifest_text(m);
  f.planted.insert(std::string(tw::kManifestFile));
  return f;
}

// Back to the planted state: what a run added goes, the manifest is as planted.
void reset_folder(const SavedFolder& f) {
  if (f.planted.empty()) {
    fs::remove_all(f.path);
    return;
  }
  std::vector<fs::path> added;
  for (const auto& entry : fs::directory_iterator(f.path)) {
    if (!f.planted.contains(entry.path().filename().string())) added.push_back(entry.path());
  }
  for (const auto& p : added)
    fs::remove_all(p);
  std::ofstream(f.path / tw::kManifestFile, std::ios::binary | std::ios::trunc) << f.manifest;
  // The planted files on disk before the run, so their writing back is not timed with it.
  ::sync();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// ---- what syncing costs ----

// The least time a run of `s` can take: each batch's sizes calls wait out the API's latency
// four at a time, one wave after another, and the media take what curl takes for them.
double latency_floor(const Shape& s, double curl_seconds) {
  uint64_t waves = 0;
  for (uint64_t start = 0; start < s.photos; start += tw::kBatchSize) {
    const uint64_t batch = std::min<uint64_t>(tw::kBatchSize, s.photos - start);
    waves += (batch + tw::kParallelPreparations - 1) / tw::kParallelPreparations;
  }
  return static_cast<double>(waves) * s.latency_ms / 1000.0 + curl_seconds;
}

// Milliseconds per file of writing `count` files of `size` bytes on `threads` threads and
// renaming each over its final name, with the data synced before each rename or not.
double ms_per_file(const fs::path& folder, uint64_t count, uint64_t size, bool synced,
                   unsigned threads) {
  fs::create_directories(folder);
  const std::string bytes(size, 'x');
  const double wall = seconds_of([&] {
    std::vector<std::thread> writers;
    for (unsigned t = 0; t < threads; ++t) {
      writers.emplace_back([&, t] {
        for (uint64_t i = t; i < count; i += threads) {
          const fs::path part = folder / (std::to_string(i) + ".jpg.part");
          const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (fd < 0 || !tw::write_all(fd, bytes) || (synced && ::fdatasync(fd) != 0)) {
            std::fprintf(stderr, "writing %s failed\n", part.c_str());
          }
          if (fd >= 0) ::close(fd);
          std::error_code ec;
          fs::rename(part, folder / (std::to_string(i) + ".jpg"), ec);
        }
      });
    }
    for (auto& w : writers)
      w.join();
  });
  fs::remove_all(folder);
  return wall * 1000.0 / static_cast<double>(count);
}

// What a sync adds on this machine's disk (the temporary folder's): per media file, by size,
// one at a time and four at a time as a run downloads them, and per folder synced once after
// its renames.
void bench_sync_micro() {
  const fs::path work = fresh_work_dir();
  for (const uint64_t size : {16ull * 1024, 1ull << 20}) {
    const uint64_t count = size < (1 << 20) ? 500 : 200;
    for (const unsigned threads : {1u, static_cast<unsigned>(tw::kParallelDownloads)}) {
      const double plain = ms_per_file(work / "plain", count, size, false, threads);
      const double synced = ms_per_file(work / "synced", count, size, true, threads);
      std::printf(
          "sync of a %7llu B file before its rename, %u at a time: %6.3f ms a file (%.3f ms "
          "written and renamed, %.3f ms with the sync; %llu files)\n",
          static_cast<unsigned long long>(size), threads, synced - plain, plain, synced,
          static_cast<unsigned long long>(count));
    }
  }
  fs::create_directories(work / "folder");
  std::vector<double> folder_ms;
  for (int i = 0; i < 50; ++i) {
    std::ofstream(work / "folder" / std::to_string(i), std::ios::binary) << "x";
    fs::rename(work / "folder" / std::to_string(i), work / "folder" / ("f" + std::to_string(i)));
    folder_ms.push_back(seconds_of([&] {
                          const int dir =
                              ::open((work / "folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                          if (dir >= 0 && ::fsync(dir) != 0) std::perror("folder sync");
                          if (dir >= 0) ::close(dir);
                        }) *
                        1000.0);
  }
  std::printf("sync of a folder after a rename: median %6.3f ms (50 folders)\n", median(folder_ms));
  std::fflush(stdout);
  fs::remove_all(work);
}

// The run against its floor where the API's latency rules and, with `big_files`, against curl
// where the disk does; the ratios come from this one invocation.
void bench_sync_cost(bool big_files) {
  {
    const Shape s{2000, 16 * 1024, false, 20};
    const fs::path work = fresh_work_dir();
    Standin st = start_standin(s);
    auto http = tw::HttpClient::create().value();
    const Figures f = one_run(*http, st, work, "2,000 small photos, 20 ms");
    const double curl = curl_baseline(s, st.media, work / "curl");
    print("2,000 photos of 16 KiB", s, f, curl);
    const double floor = latency_floor(s, curl);
    std::printf(
        "  floor %8.3f s (sizes calls in waves of %zu at %d ms, plus curl)   ratio to the "
        "floor %5.2fx\n",
        floor, tw::kParallelPreparations, s.latency_ms, f.wall / floor);
    finish(st.process, nullptr);
    fs::remove_all(work);
  }
  if (big_files) bench("1,000 photos of 1 MiB", Shape{1000, 1 << 20, false, 0}, false);
  bench_sync_micro();
}

// `repeats` runs of an album of `listed` photos, of which the first `saved` are in the folder
// already, beside `unlisted` photos the folder holds from earlier; the folder is put back before
// each run. Prints every run's time and gives their median.
double timed_runs(const std::string& name, uint64_t listed, uint64_t saved, uint64_t unlisted,
                  int repeats) {
  const Shape s{listed, 4096, false, 0, saved};
  const fs::path work = fresh_work_dir();
  const SavedFolder folder = plant_saved_folder(work / "dest", saved, unlisted);
  Standin st = start_standin(s);
  auto http = tw::HttpClient::create().value();
  std::vector<double> walls;
  Figures f;
  uint64_t entries = 0;
  for (int i = 0; i < repeats; ++i) {
    reset_folder(folder);
    f = one_run(*http, st, work, name);
    walls.push_back(f.wall);
    if (i == 0) entries = tw::load_manifest(folder.path).photos.size();
  }
  finish(st.process, nullptr);
  fs::remove_all(work);
  const double wall = median(walls);
  std::string all;
  for (const double w : walls)
    all += (all.empty() ? "" : " ") + std::to_string(w).substr(0, 5);
  std::printf(
      "%-52s median %7.3f s (%s)   %9.1f photos/s   %5.3f API calls/photo   peak RSS %6.1f MiB"
      "   manifest after: %llu entries\n",
      name.c_str(), wall, all.c_str(), wall > 0 ? s.photos / wall : 0,
      static_cast<double>(f.api_calls) / s.photos, f.rss_kib / 1024.0,
      static_cast<unsigned long long>(entries));
  std::fflush(stdout);
  return wall;
}

void bench_big_folders() {
  bench_json_reader();
  bench_manifest_file();
  // One batch of new photos, where the manifest is all the folder's size changes.
  constexpr uint64_t kNew = 25;
  const double empty = timed_runs("25 new photos into an empty folder", kNew, 0, 0, 7);
  const double recorded =
      timed_runs("25 new photos beside 50,000 in the manifest", kNew, 0, 50'000, 7);
  // Every saved photo is checked; then one batch of new ones listed after them is downloaded
  // and merged into the manifest, which is written.
  const double small =
      timed_runs("re-run over 5,000 saved photos (+25 new)", 5'000 + kNew, 5'000, 0, 5);
  const double big =
      timed_runs("re-run over 50,000 saved photos (+25 new)", 50'000 + kNew, 50'000, 0, 3);
  if (empty > 0 && recorded > 0) {
    std::printf("25 new photos, 50,000 in the manifest against none: %.2fx the time\n",
                recorded / empty);
  }
  if (small > 0 && big > 0) {
    std::printf("re-run of 50,000 against 5,000: %.2fx the time for 10x the photos\n", big / small);
  }
  bench_manifest_layouts();
}

}  // namespace

int main(int argc, char** argv) {
  Shape shape;
  bool custom = false;
  bool big_folders_only = false;
  bool sync_cost_only = false;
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
    } else if (a == "--saved") {
      shape.saved = std::stoull(value());
    } else if (a == "--video") {
      shape.video = true;
    } else if (a == "--photo") {
      shape.video = false;
    } else if (a == "--big-folders") {
      big_folders_only = true;
    } else if (a == "--sync-cost") {
      sync_cost_only = true;
    } else if (mode == "--run") {
      rest.push_back(a);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--photos N] [--size BYTES] [--latency MS] [--video] | "
                   "--big-folders | --sync-cost\n",
                   argv[0]);
      return 2;
    }
  }
  if (mode == "--serve") return serve(shape);
  if (mode == "--run") {
    if (rest.size() != 5) return 2;
    return run(rest[0], rest[1], rest[2], rest[3], rest[4]);
  }
  if (big_folders_only) {
    bench_big_folders();
    return 0;
  }
  if (sync_cost_only) {
    bench_sync_cost(true);
    return 0;
  }
  if (custom) {
    bench("custom", shape, true);
    return 0;
  }
  bench("1,000 photos of 1 MiB", Shape{1000, 1 << 20, false, shape.latency_ms}, true);
  bench("10,000 small photos", Shape{10000, 16 * 1024, false, shape.latency_ms}, false);
  bench("one 1 GiB video", Shape{1, 1ull << 30, true, shape.latency_ms}, false);
  bench_big_folders();
  bench_sync_cost(false);
  return 0;
}
