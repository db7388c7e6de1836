// What a run reports as saved is on the disk: each folder the run makes is synced into its
// parent before a photo goes in, each photo's data are synced before its rename and each folder
// after its renames, before the last progress event; reports, manifests and the unfinished run
// are synced before they replace their names; a failed sync is a failed photo (of that folder
// only), or a record file not written; a folder another program makes meanwhile is no failure;
// and the helper a killed writer leaves goes with the next run into that folder, while one that
// another program is still writing stays.
//
// The runs watched are child processes (child_run.hpp) with the sync watcher preloaded
// (sync_watch.cpp), which logs their syncs and renames in the order they end.
#include <signal.h>
#include <sys/wait.h>

#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "download/backup_fixture.hpp"
#include "download/backup_run.hpp"
#include "download/child_run.hpp"
#include "download/manifest.hpp"
#include "support/planted_entries.hpp"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kChild = "DurableWrites.DISABLED_ChildRun";
constexpr std::string_view kHelperPrefix = ".tarnwick-tmp-";

TEST(DurableWrites, DISABLED_ChildRun) {
  run_child_from_environment();
}

// One line of the watcher's log.
struct Call {
  std::string op;  // "fsync", "fdatasync", "rename", "event", …
  fs::path a;      // the synced path, or the rename's source
  fs::path b;      // the rename's target
  bool failed = false;
  std::string event;  // the last event's JSON
};

bool is_sync(const Call& c) {
  return (c.op == "fsync" || c.op == "fdatasync") && !c.failed;
}

bool is_helper(const fs::path& p) {
  return p.filename().string().starts_with(kHelperPrefix);
}

bool is_media_rename(const Call& c) {
  return c.op == "rename" && c.a.extension() == ".part" && c.a.parent_path() == c.b.parent_path();
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
    out.push_back(line.substr(from, tab - from));
  out.push_back(line.substr(from));
  return out;
}

// Every helper directly in `folder`.
std::vector<fs::path> helpers_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (is_helper(e.path())) out.push_back(e.path());
  }
  return out;
}

class DurableWritesTest : public BackupTest {
 protected:
  explicit DurableWritesTest(standin::SampleData data = backup_world())
      : BackupTest(std::move(data)) {}

  fs::path watch_dir() const { return tmp_ / "watch"; }
  fs::path log_file() const { return watch_dir() / "log"; }

  // `req` in a child run with the watcher preloaded and `extra` in its environment.
  pid_t start_watched(const DownloadRequest& req, std::vector<std::string> extra = {}) {
    fs::create_directories(watch_dir());
    for (auto& v : watched_environment(log_file()))
      extra.push_back(std::move(v));
    extra.push_back("TW_CHILD_EVENTS=" + log_file().string());
    return spawn_child_run(kChild, state_, server_.base_url(), tmp_ / "data", req,
                           std::move(extra));
  }

  static int wait_for(pid_t child) { return wait_for_child(child); }

  // The child run of `req` to its end; the calls it made.
  std::vector<Call> run_watched(const DownloadRequest& req, std::vector<std::string> extra = {}) {
    const int status = wait_for(start_watched(req, std::move(extra)));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return read_log();
  }

  std::vector<Call> read_log() const {
    std::vector<Call> calls;
    std::istringstream in(read_file(log_file()));
    for (std::string line; std::getline(in, line);) {
      const auto f = split_tabs(line);
      Call c{f[0], f.size() > 1 ? f[1] : "", {}, false, {}};
      if (c.op == "event") {
        c.event = f.size() > 1 ? f[1] : "";
      } else if (c.op == "rename" && f.size() > 2) {
        // Paths as the run named them; the synced ones are as the system resolves them.
        c.a = fs::weakly_canonical(f[1]);
        c.b = fs::weakly_canonical(f[2]);
      } else if (c.op == "mkdir" && f.size() > 1) {
        c.a = fs::weakly_canonical(f[1]);
      } else if (f.size() > 2) {
        c.failed = f[2] == "failed";
      }
      calls.push_back(std::move(c));
    }
    return calls;
  }

  fs::path canonical_dest() const { return fs::weakly_canonical(dest()); }

  DownloadRequest ada_albums() const {
    DownloadRequest req = request();
    req.albums = {set_album("72157600000000001", "Harbour"),
                  set_album("72157600000000002", "Gulls")};
    return req;
  }

  // The run's last event, as the child sent it.
  static Json last_event(const std::vector<Call>& calls) {
    for (const auto& c : calls) {
      if (c.op == "event") return parse_strict(c.event).value_or(Json());
    }
    return Json();
  }
};

TEST_F(DurableWritesTest, DataAreSyncedBeforeTheirNamesAndFoldersAfterThem) {
  struct Case {
    std::string name;
    DownloadRequest req;
    size_t photos;      // downloaded
    bool descriptions;  // the run writes image descriptions, through a helper, into ".part"s
    size_t media_folders;
  };
  DownloadRequest kenji = request();
  kenji.owner_name = "kenji";
  kenji.owner_nsid = kKenji;
  kenji.albums = {set_album("72157600000000003", "Kyoto")};
  const std::vector<Case> cases{{"own albums", ada_albums(), 5, false, 2},
                                {"another member's album", kenji, 3, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest());
    fs::remove_all(watch_dir());
    const std::vector<Call> calls = run_watched(c.req);
    const auto event = std::find_if(calls.begin(), calls.end(),
                                    [](const Call& call) { return call.op == "event"; });
    ASSERT_NE(event, calls.end()) << "the run's last event";
    EXPECT_EQ(last_event(calls).value("error", Json()), Json());

    // The sync of `path` that ended last before `at` and after every rename onto `path`.
    auto synced_before = [&](std::vector<Call>::const_iterator at, const fs::path& path) {
      for (auto it = at; it != calls.begin();) {
        --it;
        if (it->op == "rename" && it->b == path) return false;
        if (is_sync(*it) && it->a == path) return true;
      }
      return false;
    };
    std::map<fs::path, std::vector<Call>::const_iterator> last_media_rename, last_record_rename;
    size_t photos = 0, into_parts = 0, records = 0;
    bool pending_job = false;
    for (auto it = calls.begin(); it != calls.end(); ++it) {
      if (it->op.starts_with("renameat") || it->op == "sync" || it->op == "syncfs") {
        ADD_FAILURE() << "unexpected call " << it->op;
      }
      if (it->op != "rename") continue;
      const fs::path folder = it->b.parent_path();
      if (is_media_rename(*it)) {
        ++photos;
        EXPECT_TRUE(synced_before(it, it->a)) << it->b << " renamed with unsynced data";
        EXPECT_LT(it, event) << it->b << " renamed after the last event";
        last_media_rename[folder] = it;
      } else if (is_helper(it->a)) {
        EXPECT_TRUE(synced_before(it, it->a)) << it->b << " replaced by an unsynced helper";
        if (it->b.extension() == ".part") {
          ++into_parts;
        } else if (it->b.filename() == "pending_job.json") {
          pending_job = true;
        } else {
          ++records;
          last_record_rename[folder] = it;
        }
      } else {
        ADD_FAILURE() << "unexpected rename " << it->a << " -> " << it->b;
      }
    }
    EXPECT_EQ(photos, c.photos);
    EXPECT_EQ(into_parts > 0, c.descriptions);
    EXPECT_TRUE(pending_job);
    // A report in each album folder and the destination, a manifest in each album folder.
    EXPECT_EQ(records, c.media_folders * 2 + 1);

    // Each folder that received photos is synced after its last one, before the last event;
    // each that received record files after the last of those.
    ASSERT_EQ(last_media_rename.size(), c.media_folders);
    for (const auto& [folder, rename] : last_media_rename) {
      EXPECT_TRUE(std::any_of(rename, event,
                              [&](const Call& call) { return is_sync(call) && call.a == folder; }))
          << folder << " not synced between its last photo and the last event";
    }
    ASSERT_EQ(last_record_rename.size(), c.media_folders + 1);
    for (const auto& [folder, rename] : last_record_rename) {
      EXPECT_TRUE(std::any_of(rename, calls.end(),
                              [&](const Call& call) { return is_sync(call) && call.a == folder; }))
          << folder << " not synced after its record files";
    }
  }
}

// A destination whose folders are all missing: each folder the run makes, the destination's
// parents, the destination and its album folders, has its name synced into the folder that
// holds it after it is made and before any photo is moved into it, so before the run says the
// photo is saved. A drive without a journal pulled then could lose the folder, and every photo
// in it. With the destination's syncs slowed, the photos of one new album folder all reach its
// making while the first of them syncs its name: none of the others may go in meanwhile.
TEST_F(DurableWritesTest, EachFolderTheRunMakesIsSyncedIntoItsParentBeforeAPhotoGoesIn) {
  const fs::path to = dest() / "x" / "y" / "dest";
  const fs::path top = canonical_dest();
  const fs::path made_dest = fs::weakly_canonical(to);
  struct Case {
    std::string name;
    std::vector<std::string> watch;  // the watcher's settings
  };
  const std::vector<Case> cases{
      {"every folder missing", {}},
      {"the album folders' names synced slowly", {"TW_SYNC_SLOW_FOLDER=" + made_dest.string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest());
    fs::remove_all(watch_dir());
    fs::create_directories(dest());
    DownloadRequest req = ada_albums();
    req.dest_dir = to.string();
    const std::vector<Call> calls = run_watched(req, c.watch);
    EXPECT_EQ(last_event(calls).value("error", Json()), Json());

    const std::set<fs::path> expected{top / "x", top / "x" / "y", made_dest,
                                      made_dest / "ada-Harbour", made_dest / "ada-Gulls"};
    std::set<fs::path> made;  // on the drive (the data folder is made as well)
    for (const auto& call : calls) {
      if (call.op == "mkdir" && call.a.string().starts_with(top.string() + "/")) {
        made.insert(call.a);
      }
    }
    EXPECT_EQ(made, expected);
    // Whether `folder`'s name was synced into its parent after the last time it was made and
    // before `at`.
    auto name_synced_before = [&](std::vector<Call>::const_iterator at, const fs::path& folder) {
      for (auto it = at; it != calls.begin();) {
        --it;
        if (it->op == "mkdir" && it->a == folder) return false;
        if (is_sync(*it) && it->a == folder.parent_path()) return true;
      }
      return false;
    };
    size_t photos = 0;
    std::set<fs::path> unsynced;  // folders a photo was moved into, or below, before their sync
    for (auto it = calls.begin(); it != calls.end(); ++it) {
      if (!is_media_rename(*it)) continue;
      ++photos;
      for (fs::path f = it->b.parent_path(); f != top; f = f.parent_path()) {
        ASSERT_TRUE(expected.contains(f)) << f;
        if (!name_synced_before(it, f)) unsynced.insert(f);
      }
    }
    EXPECT_EQ(photos, 5u);
    EXPECT_THAT(unsynced, IsEmpty());
  }
}

TEST_F(DurableWritesTest, AFailedSyncIsAFailedPhotoOrAnUnwrittenRecord) {
  const fs::path harbour = dest() / "ada-Harbour";
  const fs::path gulls = dest() / "ada-Gulls";
  const std::string report = "Tarnwick-report-2025-03-01-14-05-09.txt";
  const std::string eio = "Input/output error (os error 5)";
  struct Case {
    std::string name;
    std::string fail;              // the watcher's setting
    std::string error;             // the last event's
    std::vector<fs::path> saved;   // final names that must exist
    std::vector<fs::path> absent;  // names that must not
    std::string harbour_report;    // a line the folder's report must hold
    std::string gulls_report{};    // the same of the other album's report, when it has one
  };
  const std::vector<Case> cases{
      {"a photo's data",
       "TW_SYNC_FAIL_FILE=/ada-Harbour/1_Harbour at dawn.jpg.part",
       "1 file(s) failed: " + eio,
       {harbour / "2_Gulls day 2.jpg", gulls / "1_Boats.png"},
       {harbour / "1_Harbour at dawn.jpg"},
       "Not backed up: 1 — failed 1, owner disabled download 0",
       "Backed up: 2 item(s) on disk"},
      {"a folder after its photos",
       "TW_SYNC_FAIL_FOLDER=" + fs::weakly_canonical(harbour).string(),
       "3 file(s) failed: " + eio,
       {gulls / "1_Boats.png", gulls / "2_Nets.jpg"},
       {},
       "Backed up: 0 item(s) on disk",
       "Backed up: 2 item(s) on disk"},
      {"the destination's name, in the folder that holds it",
       "TW_SYNC_FAIL_FOLDER=" + fs::weakly_canonical(tmp_.path()).string(),
       "5 file(s) failed: " + eio,
       {},
       {harbour / "1_Harbour at dawn.jpg", gulls / "1_Boats.png"},
       "Backed up: 0 item(s) on disk",
       "Backed up: 0 item(s) on disk"},
      {"the record files' helpers of one folder",
       "TW_SYNC_FAIL_FILE=/ada-Gulls/" + std::string(kHelperPrefix),
       "",
       {gulls / "1_Boats.png", gulls / "2_Nets.jpg"},
       {gulls / report, gulls / kManifestFile},
       "Backed up: 3 item(s) on disk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest());
    fs::remove_all(watch_dir());
    const auto calls = run_watched(ada_albums(), {c.fail});
    const Json last = last_event(calls);
    EXPECT_EQ(last.value("error", Json()), c.error.empty() ? Json() : Json(c.error));
    EXPECT_EQ(last.value("completed", 0), 5);
    for (const auto& p : c.saved)
      EXPECT_TRUE(fs::is_regular_file(p)) << p;
    for (const auto& p : c.absent)
      EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_THAT(read_file(harbour / report), HasSubstr(c.harbour_report));
    if (!c.gulls_report.empty()) {
      EXPECT_THAT(read_file(gulls / report), HasSubstr(c.gulls_report));
    }
    EXPECT_TRUE(helpers_in(harbour).empty());
    EXPECT_TRUE(helpers_in(gulls).empty());
  }
}

// Ada has one more album, "Crowd", just big enough that Harbour's photos and its own fill a
// run's first batch: Gulls' photos come in the next one, so their folder is made after all of
// the first batch's, whatever order the downloads of a batch take.
class DurableWritesInTwoBatchesTest : public DurableWritesTest {
 protected:
  DurableWritesInTwoBatchesTest() : DurableWritesTest(world()) {}
  static standin::SampleData world() {
    standin::SampleData d = backup_world();
    standin::Album crowd{"72157600000000009", kAda, "Crowd", "", "", {}};
    for (size_t i = 0; i + 3 < kBatchSize; ++i) {
      standin::Photo p = d.photos[0];
      p.id = std::to_string(51000000100 + i);
      p.title = "Face " + std::to_string(i + 1);
      d.photos.push_back(p);
      crowd.photo_ids.push_back(p.id);
    }
    crowd.primary = crowd.photo_ids.front();
    d.albums.push_back(std::move(crowd));
    return d;
  }
};

// The name of one album folder the run made can't be synced into the destination: only that
// album's photos fail, with the error's text; the photos of the album beside it in the batch,
// and those of the album made after the failure, in the next batch, are saved and count saved.
TEST_F(DurableWritesInTwoBatchesTest, AFolderWhoseNameCannotBeSyncedFailsOnlyThePhotosBelowIt) {
  const fs::path harbour = dest() / "ada-Harbour";
  const fs::path crowd = dest() / "ada-Crowd";
  const fs::path gulls = dest() / "ada-Gulls";
  const std::string report = "Tarnwick-report-2025-03-01-14-05-09.txt";
  DownloadRequest req = request();
  req.albums = {set_album("72157600000000001", "Harbour"), set_album("72157600000000009", "Crowd"),
                set_album("72157600000000002", "Gulls")};
  const auto calls =
      run_watched(req, {"TW_SYNC_FAIL_MADE=" + fs::weakly_canonical(harbour).string()});
  const Json last = last_event(calls);
  EXPECT_EQ(last.value("error", Json()), Json("3 file(s) failed: Input/output error (os error 5)"));
  EXPECT_EQ(last.value("completed", 0u), kBatchSize + 2);
  EXPECT_EQ(files_in(harbour), std::vector<std::string>{report});  // no photo, no ".part"
  EXPECT_EQ(load_manifest(crowd).photos.size(), kBatchSize - 3);
  EXPECT_EQ(load_manifest(gulls).photos.size(), 2u);
  EXPECT_TRUE(fs::is_regular_file(gulls / "1_Boats.png"));
  EXPECT_TRUE(fs::is_regular_file(gulls / "2_Nets.jpg"));
  EXPECT_THAT(read_file(harbour / report),
              HasSubstr("Not backed up: 3 — failed 3, owner disabled download 0"));
  EXPECT_THAT(read_file(crowd / report),
              HasSubstr("Backed up: " + std::to_string(kBatchSize - 3) + " item(s) on disk"));
  EXPECT_THAT(read_file(gulls / report), HasSubstr("Backed up: 2 item(s) on disk"));
}

TEST_F(DurableWritesTest, AFolderThatCannotBeSyncedAtAllFailsNoPhoto) {
  // A file system that has no way to sync a folder says so; the run has done what it can.
  const fs::path harbour = dest() / "ada-Harbour";
  for (const std::string error : {"EINVAL", "EOPNOTSUPP"}) {
    SCOPED_TRACE(error);
    fs::remove_all(dest());
    fs::remove_all(watch_dir());
    const auto calls =
        run_watched(ada_albums(), {"TW_SYNC_FAIL_FOLDER=" + fs::weakly_canonical(harbour).string(),
                                   "TW_SYNC_FAIL_ERRNO=" + error});
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const Call& c) {
      return c.op == "fsync" && c.failed && c.a == fs::weakly_canonical(harbour);
    })) << "the folder's sync did not fail";
    const Json last = last_event(calls);
    EXPECT_EQ(last.value("error", Json()), Json());
    EXPECT_EQ(last.value("completed", 0), 5);
    EXPECT_THAT(read_file(harbour / "Tarnwick-report-2025-03-01-14-05-09.txt"),
                HasSubstr("Backed up: 3 item(s) on disk"));
    EXPECT_EQ(load_manifest(harbour).photos.size(), 3u);
  }
}

// Another program makes the album folder after the run found it missing and before the run's
// own mkdir: the folder is there, as the run wanted, and its photos go in and count saved.
TEST_F(DurableWritesTest, AFolderAnotherProgramMakesMeanwhileTakesThePhotos) {
  const fs::path harbour = dest() / "ada-Harbour";
  const fs::path resolved = fs::weakly_canonical(harbour);
  const auto calls = run_watched(ada_albums(), {"TW_MKDIR_FIRST=" + resolved.string()});
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const Call& c) {
    return c.op == "premade" && c.a == resolved;
  })) << "the folder was not made before the run's mkdir";
  EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), [&](const Call& c) {
    return c.op == "mkdir" && c.a == resolved;
  })) << "the run's own mkdir of the folder succeeded";
  const Json last = last_event(calls);
  EXPECT_EQ(last.value("error", Json()), Json());
  EXPECT_EQ(last.value("completed", 0), 5);
  for (const char* name : {"1_Harbour at dawn.jpg", "2_Gulls day 2.jpg", "3_Untitled.jpg"})
    EXPECT_TRUE(fs::is_regular_file(harbour / name)) << name;
  EXPECT_THAT(read_file(harbour / "Tarnwick-report-2025-03-01-14-05-09.txt"),
              HasSubstr("Backed up: 3 item(s) on disk"));
  EXPECT_EQ(load_manifest(harbour).photos.size(), 3u);
}

TEST_F(DurableWritesTest, WithoutLocksTheRecordsAreWrittenAndNothingIsSwept) {
  // Where the file system has no locks, a helper can't tell a live writer from a killed one:
  // the writers go on unlocked, and the sweep leaves every helper and probe where it is.
  const fs::path harbour = dest() / "ada-Harbour";
  const fs::path left_helper = harbour / (std::string(kHelperPrefix) + "k7q2m9x1");
  const fs::path left_probe = harbour / ".tarnwick-probe-4242-0";
  for (const std::string error : {"EOPNOTSUPP", "ENOLCK"}) {
    SCOPED_TRACE(error);
    fs::remove_all(dest());
    fs::remove_all(watch_dir());
    fs::create_directories(harbour);
    write_file(left_helper, "half a report");
    write_file(left_probe, "");
    const auto calls = run_watched(ada_albums(), {"TW_FLOCK_FAIL=" + error});
    EXPECT_EQ(last_event(calls).value("error", Json()), Json());
    EXPECT_THAT(read_file(harbour / "Tarnwick-report-2025-03-01-14-05-09.txt"),
                HasSubstr("Backed up: 3 item(s) on disk"));
    EXPECT_EQ(load_manifest(harbour).photos.size(), 3u);
    EXPECT_EQ(load_manifest(dest() / "ada-Gulls").photos.size(), 2u);
    EXPECT_TRUE(fs::exists(dest() / "Tarnwick-backup-2025-03-01-14-05-09.txt"));
    EXPECT_EQ(read_file(left_helper), "half a report");
    EXPECT_TRUE(fs::exists(left_probe));
    EXPECT_EQ(helpers_in(harbour), std::vector<fs::path>{left_helper});
  }
}

TEST_F(DurableWritesTest, WhereTheListingGivesNoTypesTheSweepOpensOnlyRegularFiles) {
  DownloadRequest req = request();
  req.albums = {set_album("72157600000000001", "Harbour")};
  const fs::path harbour = dest() / "ada-Harbour";
  const fs::path outside = tmp_ / "elsewhere" / "own.txt";
  fs::create_directories(harbour);
  fs::create_directories(outside.parent_path());
  write_file(outside, "the user's own file");
  const std::string fifo = std::string(kHelperPrefix) + "fifo";
  const std::string link = std::string(kHelperPrefix) + "link";
  const std::string left = std::string(kHelperPrefix) + "k7q2m9x1";
  make_fifo(harbour / fifo);
  fs::create_symlink(outside, harbour / link);
  write_file(harbour / left, "half a report");
  write_file(harbour / ".tarnwick-probe-4242-0", "");

  const auto calls = run_watched(req, {"TW_LIST_NO_TYPES=1"});
  EXPECT_EQ(last_event(calls).value("error", Json()), Json());
  // The sweep ran, and found the regular files left behind without the listing's types.
  EXPECT_FALSE(fs::exists(harbour / left));
  EXPECT_FALSE(fs::exists(harbour / ".tarnwick-probe-4242-0"));
  EXPECT_TRUE(fs::exists(fs::symlink_status(harbour / fifo)));
  EXPECT_TRUE(fs::is_symlink(harbour / link));
  EXPECT_EQ(read_file(outside), "the user's own file");
  const fs::path folder = fs::weakly_canonical(harbour);
  std::set<std::string> opened;
  for (const auto& c : calls) {
    if (c.op == "openat" && c.a.parent_path() == folder) opened.insert(c.a.filename().string());
  }
  EXPECT_TRUE(opened.contains(left)) << "the watcher saw no open of the sweep";
  EXPECT_FALSE(opened.contains(fifo));
  EXPECT_FALSE(opened.contains(link));
}

TEST_F(DurableWritesTest, AKilledWritersHelperGoesWithTheNextRunNotWhileItIsWritten) {
  DownloadRequest req = request();
  req.albums = {set_album("72157600000000001", "Harbour")};
  const fs::path folder = dest() / "ada-Harbour";
  // The child holds at its first helper's rename in the album folder (its report's): written,
  // synced and closed, only the descriptor that keeps it locked still open.
  const pid_t child = start_watched(req, {"TW_SYNC_HOLD=" + folder.string()});
  ASSERT_GT(child, 0);
  // However the test ends, the child does not outlive it.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{child};
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!fs::exists(watch_dir() / "held") && ::waitpid(child, nullptr, WNOHANG) == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(fs::exists(watch_dir() / "held")) << "the child never reached its helper";
  const auto held = helpers_in(folder);
  ASSERT_EQ(held.size(), 1u);
  const std::string written = read_file(held[0]);
  ASSERT_THAT(written, HasSubstr("Backed up: 3 item(s) on disk"));

  // A run into the folder while the other program still writes leaves its helper alone.
  ASSERT_TRUE(download_albums(app_, state_, req));
  EXPECT_EQ(helpers_in(folder), held);
  EXPECT_EQ(read_file(held[0]), written);

  // Killed mid-helper, the writer leaves it behind; the next run into the folder removes it.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  reaper.pid = -1;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(helpers_in(folder), held);
  ASSERT_TRUE(download_albums(app_, state_, req));
  EXPECT_TRUE(helpers_in(folder).empty());
  EXPECT_TRUE(helpers_in(dest()).empty());
  EXPECT_EQ(load_manifest(folder).photos.size(), 3u);
}

}  // namespace
}  // namespace tw::test
