// The backup engine's side of the stand-in: the listing, photo information and size methods,
// and a file host for the media with faults per photo.
//
//   standin::MediaHost media;  media.start();
//   media.add("50000000001", standin::MediaFile::jpeg(1 << 20));
//   media.fault("50000000001", {.status = 503}, 2);        // two 503s, then the file
//   standin::install_backup_methods(server, {.media_base = media.base_url(), .load = load});
//
// Media content is generated from the photo id on the fly, so a file of any size costs no
// memory; `MediaHost::content` gives the same bytes whole for comparisons.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/result.hpp"
#include "standin/server.hpp"

namespace httplib {
class Server;
}

namespace tw::standin {

// Requests in flight on the API's item methods and on the media host, shared by both, so a
// suite can see how many run at once and whether the two kinds ever overlap.
struct LoadGauge {
  std::atomic<int> api{0};
  std::atomic<int> media{0};
  std::atomic<int> max_api{0};
  std::atomic<int> max_media{0};
  std::atomic<int> max_total{0};
  std::atomic<bool> overlap{false};  // an item method and a media transfer at the same time

  void enter(bool is_media);
  void leave(bool is_media);
};

// One media file: its kind and size; the content is derived from the photo id.
struct MediaFile {
  enum class Kind { jpeg, png, mp4, raw };
  Kind kind = Kind::jpeg;
  uint64_t size = 0;  // total bytes (at least the format's skeleton)
  // JPEG and PNG: an EXIF block with Make and Orientation 6, and optionally a description.
  bool exif = false;
  std::optional<std::string> description{};
  bool broken_exif = false;  // an EXIF block whose TIFF header is unreadable
  std::string raw{};         // Kind::raw: exactly these bytes

  static MediaFile jpeg(uint64_t size) { return MediaFile{.kind = Kind::jpeg, .size = size}; }
  static MediaFile png(uint64_t size) { return MediaFile{.kind = Kind::png, .size = size}; }
  static MediaFile mp4(uint64_t size) { return MediaFile{.kind = Kind::mp4, .size = size}; }
  static MediaFile bytes(std::string b) {
    MediaFile f{.kind = Kind::raw, .size = b.size()};
    f.raw = std::move(b);
    return f;
  }
};

// The whole content of `file` as served for `photo_id`.
std::string media_content(const std::string& photo_id, const MediaFile& file);

// What a media request gets instead of (or on the way to) the file. Consumed one per request.
struct MediaFault {
  int status = 0;                       // answer this status with a short body (0: the file)
  std::string reason{};                 // the status line's phrase, when not the standard one
  std::optional<uint64_t> cut_after{};  // full Content-Length, then close after this many bytes
  size_t trickle = 0;                   // send the body in pieces of this size …
  std::chrono::milliseconds pause{0};   // … with this pause between them
  std::chrono::milliseconds delay{0};   // before the head
  std::string location{};               // with a 3xx status: the Location header
  // Runs on the server's thread just before the body's last piece is sent (with `trickle`, the
  // client has then had the others), for changes on the client's disk during a transfer.
  std::function<void()> before_last_piece{};
  // With a 2xx `status`: no body at all (Content-Length: 0), as a broken file server might send.
  bool empty_body = false;
  // The body's last piece waits at this key of the host's holds (with `trickle`, the client
  // has had the others): a transfer the suite keeps half done until it lets it go.
  std::string hold{};
};

struct MediaRequest {
  std::string path;
  Headers headers;
  std::chrono::steady_clock::time_point at;
  std::string header(std::string_view name) const;
};

class MediaHost {
 public:
  explicit MediaHost(std::shared_ptr<LoadGauge> load = nullptr);
  ~MediaHost();
  MediaHost(const MediaHost&) = delete;
  MediaHost& operator=(const MediaHost&) = delete;

  Status start(uint16_t port = 0);
  void stop();
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  void add(const std::string& photo_id, MediaFile file);
  void fault(const std::string& photo_id, MediaFault f, int times = 1);
  // Every request waits at `holds` for "media" and "media/{photo id}" before its head.
  // Stopping lets whatever waits there go.
  void hold_with(std::shared_ptr<Holds> holds);
  void clear_faults();
  // Serves `path` (exactly) as the given bytes; for redirect targets and odd addresses.
  void add_path(const std::string& path, std::string bytes);

  // The whole file as it is served.
  std::string content(const std::string& photo_id) const;
  std::vector<MediaRequest> requests() const;
  std::vector<MediaRequest> requests_for(const std::string& photo_id) const;
  uint64_t bytes_sent() const { return bytes_sent_.load(); }

  // "/media/{id}_{secret}_{suffix}.{ext}" and "/play/{kind}/{id}" (a redirect to the mp4).
  static std::string media_path(std::string_view id, std::string_view secret,
                                std::string_view suffix, std::string_view ext);

 private:
  struct Served;
  void serve(const std::string& path, const std::string& id, const void* req, void* res);

  std::shared_ptr<LoadGauge> load_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::atomic<uint64_t> bytes_sent_{0};
  mutable std::mutex lock_;
  std::shared_ptr<Holds> holds_;
  std::map<std::string, MediaFile> files_;
  std::map<std::string, std::deque<MediaFault>> faults_;
  std::map<std::string, std::string> paths_;
  std::vector<MediaRequest> requests_;
};

// How the backup methods answer.
struct BackupOptions {
  // Where the size addresses point; empty: the API server itself, which then serves each
  // photo's `bytes` under "/media/…".
  std::string media_base{};
  std::shared_ptr<LoadGauge> load{};
  // Added to every getInfo and getSizes answer (slow servers; concurrency made visible).
  std::chrono::milliseconds latency{0};
  // The labels offered for photos, smallest first.
  std::vector<std::string> photo_labels{"Square",     "Thumbnail", "Small",   "Medium",
                                        "Medium 640", "Large",     "Original"};
};

// Installs flickr.photosets.getPhotos, flickr.photos.getNotInSet, flickr.people.getPublicPhotos,
// flickr.favorites.getPublicList, flickr.photos.getInfo, flickr.photos.getSizes and
// flickr.photos.licenses.getInfo, answering from the server's SampleData as Flickr does (numbers
// as numbers or as strings in turn).
void install_backup_methods(Server& server, BackupOptions options);

// Flickr's eleven licences, ids 0 to 10 in Flickr's order.
Json flickr_licenses();

}  // namespace tw::standin
