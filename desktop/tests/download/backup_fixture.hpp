// A signed-in application state against the stand-in API server and its media host, with a
// temporary destination and data folder, recording every progress event and folder opening.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "download/download_request.hpp"
#include "flickr/app_state.hpp"
#include "platform/app_handle.hpp"
#include "platform/http_client.hpp"
#include "standin/backup_methods.hpp"
#include "standin/server.hpp"
#include "support/recording_opener.hpp"
#include "support/standin_session.hpp"
#include "support/support.hpp"

namespace tw::test {

class RecordingSink : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard guard(lock_);
    if (name == "download://progress") events_.push_back(payload);
  }
  std::vector<Json> events() const {
    std::lock_guard guard(lock_);
    return events_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Json> events_;
};

inline constexpr const char* kAda = "12345678@N01";
inline constexpr const char* kKenji = "87654321@N02";

// Ada owns "Harbour" (3 photos), "Gulls" (2) and two photos in no set. Kenji owns "Kyoto": a
// JPEG with camera EXIF, a PNG, a video, and two photos whose owner disabled downloading.
inline standin::SampleData backup_world() {
  using standin::Photo;
  standin::SampleData d;
  d.members.push_back(standin::Member{kAda, "ada", "Ada Lovelace", "London", "7551", 8,
                                      "flickr-token-ada", "flickr-secret-ada"});
  d.members.push_back(standin::Member{kKenji, "kenji", "健二 山田", "Kyoto", "0", 0,
                                      "flickr-token-kenji", "flickr-secret-kenji"});
  auto photo = [&](std::string id, std::string owner, std::string title, int license,
                   std::string ext = "jpg", std::string media = "photo") {
    Photo p;
    p.id = std::move(id);
    p.owner = std::move(owner);
    p.title = std::move(title);
    p.server = "65535";
    p.secret = "s" + p.id.substr(p.id.size() - 4);
    p.license = license;
    p.ext = std::move(ext);
    p.media = std::move(media);
    d.photos.push_back(p);
  };
  photo("50000000001", kAda, "Harbour at dawn", 0);
  photo("50000000002", kAda, "Gulls: day 2", 0);
  photo("50000000003", kAda, "", 0);
  photo("50000000004", kAda, "Boats", 0, "png");
  photo("50000000005", kAda, "Nets", 0);
  photo("50000000006", kAda, "Loose one", 0);
  photo("50000000007", kAda, "Loose two", 0);
  photo("60000000001", kKenji, "紅葉", 4);
  photo("60000000002", kKenji, "Temple gate", 6, "png");
  photo("60000000003", kKenji, "Deer", 12, "jpg", "video");
  photo("60000000004", kKenji, "Private", 4);
  photo("60000000005", kKenji, "Also private", 4);
  d.photos[10].can_download = false;
  d.photos[11].can_download = false;
  d.albums.push_back(standin::Album{"72157600000000001",
                                    kAda,
                                    "Harbour",
                                    "",
                                    "50000000001",
                                    {"50000000001", "50000000002", "50000000003"}});
  d.albums.push_back(standin::Album{
      "72157600000000002", kAda, "Gulls", "", "50000000004", {"50000000004", "50000000005"}});
  d.albums.push_back(
      standin::Album{"72157600000000003",
                     kKenji,
                     "Kyoto",
                     "",
                     "60000000001",
                     {"60000000001", "60000000002", "60000000003", "60000000004", "60000000005"}});
  return d;
}

class BackupTest : public ::testing::Test {
 protected:
  explicit BackupTest(standin::SampleData data = backup_world()) : server_(std::move(data)) {}

  void SetUp() override {
    ASSERT_TRUE(media_.start());
    ASSERT_TRUE(server_.start());
    standin::install_backup_methods(server_, options());
    for (const auto& p : server_.data().photos)
      media_.add(p.id, media_file(p));
    auto state = app_state_on(server_.base_url());
    ASSERT_TRUE(state) << state.error();
    state_ = std::move(*state);
    app_.data_dir = DataDir::at(tmp_ / "data");
    app_.events = sink_;
    app_.opener = opener_;
    sign_in(kAda);
  }

  virtual standin::BackupOptions options() {
    return standin::BackupOptions{.media_base = media_.base_url(), .load = load_};
  }

  virtual standin::MediaFile media_file(const standin::Photo& p) {
    if (p.media == "video") return standin::MediaFile::mp4(300 * 1024);
    if (p.ext == "png") return standin::MediaFile::png(20 * 1024);
    auto f = standin::MediaFile::jpeg(64 * 1024 + p.id.back());
    f.exif = p.owner == kKenji;  // camera data that the description must not disturb
    return f;
  }

  void sign_in(const std::string& nsid) { sign_in_on(server_, *state_.session, nsid); }

  DownloadRequest request() const {
    DownloadRequest r;
    r.size = "Original";
    r.dest_dir = dest().string();
    r.started_at = "2025-03-01 14:05:09";
    return r;
  }

  std::filesystem::path dest() const { return tmp_.path() / "backup"; }
  std::vector<Json> events() const { return sink_->events(); }
  std::filesystem::path pending_file() const {
    return tmp_.path() / "data" / "com.pembrel.tarnwick" / "pending_job.json";
  }

  std::shared_ptr<standin::LoadGauge> load_ = std::make_shared<standin::LoadGauge>();
  standin::MediaHost media_{load_};
  standin::Server server_;
  TempDir tmp_;
  AppState state_;
  AppHandle app_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
};

// Polls `done` until it holds, for at most `limit`: a bound for a failure, generous for a loaded
// machine, while a passing test goes on as soon as it holds. Whether it came to hold.
template <typename Done>
bool poll_until(const Done& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A stand-in body hook that, as another program might, swaps the download's ".part" file for a
// link to `outside` once the download has created it (or after a minute, failing the test).
inline std::function<void()> swap_part_for_link(std::filesystem::path part,
                                                std::filesystem::path outside) {
  return [part = std::move(part), outside = std::move(outside)] {
    namespace fs = std::filesystem;
    (void)poll_until([&] { return fs::is_regular_file(fs::symlink_status(part)); });
    std::error_code ec;
    fs::create_symlink(outside, part.string() + ".swap", ec);
    fs::rename(part.string() + ".swap", part, ec);
  };
}

// The names in `dir`, sorted.
inline std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline DownloadAlbum set_album(std::string id, std::string title) {
  return DownloadAlbum{std::move(id), std::move(title), false, "set"};
}

}  // namespace tw::test
