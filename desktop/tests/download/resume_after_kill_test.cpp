// A run killed with SIGKILL in the middle, then started again from its unfinished run, ends with
// every photo byte-identical, no ".part" under a final name, and the manifest complete.
//
// The run to be killed runs in a child process (child_run.hpp).
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include <gtest/gtest.h>

#include "download/backup_fixture.hpp"
#include "download/backup_run.hpp"
#include "download/child_run.hpp"
#include "download/manifest.hpp"
#include "download/pending_job.hpp"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPhotos = 60;
constexpr const char* kAlbum = "72157600000000009";

// Runs in the child: the request of the data folder's unfinished run against the given server.
TEST(ResumeAfterKill, DISABLED_ChildRun) {
  run_child_from_environment();
}

class ResumeAfterKillTest : public BackupTest {
 protected:
  ResumeAfterKillTest() : BackupTest(world()) {}
  static standin::SampleData world() {
    standin::SampleData d = backup_world();
    standin::Album album{kAlbum, kAda, "Big trip", "", "", {}};
    for (int i = 0; i < kPhotos; ++i) {
      standin::Photo p = d.photos[0];
      p.id = "5200000" + std::to_string(1000 + i);
      p.title = i % 7 == 0 ? "" : "Photo " + std::to_string(i);
      p.ext = i % 5 == 0 ? "png" : "jpg";
      d.photos.push_back(p);
      album.photo_ids.push_back(p.id);
    }
    d.albums.push_back(album);
    return d;
  }
  standin::MediaFile media_file(const standin::Photo& p) override {
    return p.ext == "png" ? standin::MediaFile::png(64 * 1024)
                          : standin::MediaFile::jpeg(192 * 1024 + (p.id.back() - '0') * 1000);
  }

  pid_t spawn_child(const DownloadRequest& req) {
    return spawn_child_run("ResumeAfterKill.DISABLED_ChildRun", state_, server_.base_url(),
                           tmp_ / "data", req);
  }

  size_t saved_files(const fs::path& folder) const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      if (e.path().extension() != ".part") ++n;
    }
    return n;
  }
};

TEST_F(ResumeAfterKillTest, ResumedRunEndsComplete) {
  for (const auto& p : server_.data().photos) {
    media_.fault(p.id, {.trickle = 16 * 1024, .pause = 15ms});
  }
  DownloadRequest req = request();
  req.albums = {set_album(kAlbum, "Big trip")};
  const fs::path folder = dest() / "ada-Big trip";

  const pid_t child = spawn_child(req);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (saved_files(folder) < 12 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  // Whatever stands under a final name is whole; the rest is at most a ".part".
  std::map<std::string, std::string> expected;  // file name -> bytes
  const auto& photos = server_.data().photos;
  for (size_t i = photos.size() - kPhotos, position = 1; i < photos.size(); ++i, ++position) {
    const auto& p = photos[i];
    const std::string title = p.title.empty() ? "Untitled" : p.title;
    expected[std::to_string(position) + "_" + title + "." + p.ext] = media_.content(p.id);
  }
  size_t partial = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".part")) {
      ++partial;
      continue;
    }
    ASSERT_TRUE(expected.contains(name)) << name;
    EXPECT_EQ(read_file(e.path()), expected[name]) << name;
  }
  EXPECT_GT(partial, 0u);
  EXPECT_FALSE(fs::exists(folder / ".tarnwick-manifest.json"));

  // Resume from the unfinished run.
  auto pending = load_pending_job(app_);
  ASSERT_TRUE(pending);
  EXPECT_EQ(*pending, req);
  media_.clear_faults();
  ASSERT_TRUE(download_albums(app_, state_, *pending));
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(read_file(folder / name), bytes) << name;
  }
  for (const auto& e : fs::directory_iterator(folder)) {
    EXPECT_NE(e.path().extension(), ".part") << e.path();
  }
  const Manifest m = load_manifest(folder);
  EXPECT_EQ(m.photos.size(), expected.size() - 0) << "every photo of the album";
  for (size_t i = photos.size() - kPhotos; i < photos.size(); ++i) {
    EXPECT_TRUE(m.photos.contains(photos[i].id)) << photos[i].id;
  }
  EXPECT_FALSE(fs::exists(pending_file()));
}

}  // namespace
}  // namespace tw::test
