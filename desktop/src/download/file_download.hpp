// Downloading one prepared item: up to three attempts with back-off, streamed into
// "{final name}.part", the image description written into that file, the file synced to the disk,
// then the move over the final name. The final file only ever comes into being by that move, and
// only once its data are on the disk. A folder the run makes is synced into its parent before
// any move into it; the run syncs each folder after its moves.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <variant>

#include "download/attribution_row.hpp"
#include "download/prepare.hpp"
#include "platform/app_handle.hpp"
#include "platform/file_io.hpp"
#include "platform/http_client.hpp"

namespace tw {

inline constexpr int kDownloadAttempts = 3;
inline constexpr std::chrono::milliseconds kFirstBackOff{500};
inline constexpr std::chrono::milliseconds kLongestBackOff{5000};
inline constexpr std::chrono::milliseconds kBackOffSlice{100};
inline constexpr std::string_view kCancelledText = "cancelled";
// The failure of an item whose ".part" name led to another entry than the file written.
inline constexpr std::string_view kPartReplacedText =
    "the partial file was replaced during the download";

// The folders one run makes, each synced into the folder that holds it right after it is made,
// once: a new name is sure to be on the disk only once the folder holding it is synced, and a
// drive without a journal (a FAT stick) pulled at the finished face could otherwise lose a folder
// the run made, with every photo saved in it. Any thread.
class MadeFolders {
 public:
  // Makes the missing folders of `dir`, one level at a time, outermost first. Fails with the
  // error of a level that can't be made, or with that of the sync of any level of `dir` this run
  // made (now or earlier): nothing saved in it would be sure to stay.
  Status make(const std::filesystem::path& dir);

 private:
  std::mutex lock_;
  // Each folder the run made, and how the sync of its name went.
  std::map<std::filesystem::path, Status> made_;
};

// What every download of one batch shares; the run owns all of it.
struct DownloadContext {
  const AppHandle& app;
  std::atomic<uint64_t>& done_counter;
  const std::atomic<bool>& cancel;
  HttpClient& client;
  uint64_t total = 0;
  uint64_t blocked = 0;  // the run's blocked count when the batch's downloads started
  // Held while the counter is raised and its event sent, so events go out in counter order.
  std::mutex& event_lock;
  // Where the batch bounds its transfers: an item holds a place from its first attempt to its
  // last, and gives it up before its data are synced, so the next transfer runs meanwhile.
  std::counting_semaphore<>* transfers = nullptr;
  // Where the item's folder is made; without it, the download makes it on its own.
  MadeFolders* folders = nullptr;
};

struct Downloaded {
  std::string id;
  std::string folder;  // the item's folder name
  std::string file;    // the final file's name
  std::optional<std::string> version;
  std::optional<AttributionRow> attribution;
  bool operator==(const Downloaded&) const = default;
};

struct DownloadFailed {
  std::string id;
  std::string error;
  bool operator==(const DownloadFailed&) const = default;
};

struct DownloadCancelled {
  bool operator==(const DownloadCancelled&) const = default;
};

using DownloadResult = std::variant<Downloaded, DownloadFailed, DownloadCancelled>;

// The wait before attempt `n` (2 or later): 500 ms doubling, at most 5000 ms.
std::chrono::milliseconds back_off_before(int attempt);

// "Author: {} | License: {} | Source: {} | via Tarnwick".
std::string description_text(const AttributionRow& row);

// Writes the description into a JPEG or PNG file that has none; a file that already has one
// (even an empty one) is left as it is. An error leaves the file's bytes as they were. With
// `held`, the file is the one open as `*held`, as write_image_description_if_absent takes it.
Status write_exif_description(const std::filesystem::path& path, std::string_view text,
                              FileDescriptor* held = nullptr);

// Saves one item. Never fails as a whole: every failure is a failed result, and a stop by the
// cancel flag is a cancelled one (neither counted nor announced). Downloaded and failed items
// raise `done_counter` and send one progress event.
DownloadResult download_file(const PreparedItem& item, const DownloadContext& ctx);

}  // namespace tw
