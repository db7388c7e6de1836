#include "download/file_download.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

#include "download/progress.hpp"
#include "platform/file_io.hpp"
#include "platform/image_metadata.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The ".part" file of one attempt: created only once the answer's status is a success, written
// chunk by chunk, always closed before the attempt ends. Whatever stood under the name before (a
// file of an earlier run, a link, a FIFO) is removed, and the data go only into the new regular
// file created in its place, so nothing outside the folder is ever written and no open waits.
// A second descriptor keeps the file open after the attempt, until it is moved: other programs
// can change the folder meanwhile, and only an open file is sure to keep its inode, by which the
// name is checked to still be this file.
class PartFile {
 public:
  Status open(const fs::path& path) {
    auto fd = recreate_file(path, 0644);
    if (!fd) return fail(fd.error());
    auto held = duplicate_descriptor(fd->get());
    if (!held) return fail(held.error());
    fd_ = std::move(*fd);
    held_ = std::move(*held);
    return {};
  }

  Status write(std::string_view bytes) {
    written_ += bytes.size();
    return write_all(fd_.get(), bytes);
  }
  Status close() { return fd_.close(); }
  bool opened() const { return held_.is_open(); }
  uint64_t written() const { return written_; }
  FileDescriptor take_held() { return std::move(held_); }
  // Removes the file, only while its name still leads to it.
  void remove(const fs::path& path) {
    if (opened() && names_open_file(path, held_.get())) (void)::unlink(path.c_str());
  }

 private:
  FileDescriptor fd_;
  FileDescriptor held_;
  uint64_t written_ = 0;
};

// "{kind} ({status} {phrase}) for url (…)".
std::string status_text(std::string_view kind, const HttpResponse& head) {
  char code[16];
  std::snprintf(code, sizeof code, "%03d", head.status);
  return std::string(kind) + " (" + code + " " + status_phrase(head) + ") for url (" +
         head.final_url + ")";
}

// "unexpected HTTP status (304 Not Modified) for url (…)": a final status that is neither a
// success nor an error status.
std::string unexpected_status_text(const HttpResponse& head) {
  return status_text("unexpected HTTP status", head);
}

// Only a 2xx answer that has content is the file; anything else fails the attempt: an empty file
// is no saved photo, so every later run would fetch it again and report it saved again.
std::optional<std::string> status_failure(const HttpResponse& head) {
  if (auto text = http_status_error_text(head)) return text;
  if (head.status < 200 || head.status > 299 || head.status == 204 || head.status == 205) {
    return unexpected_status_text(head);
  }
  return std::nullopt;
}

bool cancelled(const DownloadContext& ctx) {
  return ctx.cancel.load(std::memory_order_relaxed);
}

// The written ".part" file, still open, on success.
Result<FileDescriptor> attempt(const PreparedItem& item, const DownloadContext& ctx) {
  // Media requests go straight to Flickr's file servers: no header of the API requests (no
  // bearer token), and redirects only to http or https.
  HttpRequest request;
  request.method = "GET";
  request.url = item.url;
  request.redirects = RedirectRule::HttpOrHttps;

  PartFile file;
  std::optional<std::string> own_error;
  auto on_head = [&](const HttpResponse& head) {
    if (auto refused = status_failure(head)) {
      own_error = std::move(*refused);
      return false;
    }
    if (auto opened = file.open(item.part_path); !opened) {
      own_error = opened.error();
      return false;
    }
    return true;
  };
  auto on_chunk = [&](std::string_view chunk) {
    if (cancelled(ctx)) {
      own_error = std::string(kCancelledText);
      return false;
    }
    if (auto written = file.write(chunk); !written) {
      own_error = written.error();
      return false;
    }
    return true;
  };
  auto response = ctx.client.stream(request, on_head, on_chunk);
  auto closed = file.close();
  if (own_error) return fail(*own_error);
  if (!response) {
    if (response.error().kind == HttpError::Kind::Body) return fail("error decoding response body");
    return fail(response.error().text);
  }
  if (auto refused = status_failure(*response)) return fail(*refused);
  if (!closed) return fail(closed.error());
  if (file.written() == 0) {
    // Flickr serves no empty media: a success without a byte is a failed attempt, as a cut body
    // is, and its empty file goes, so that no name is left that a later run could take for the
    // photo.
    file.remove(item.part_path);
    return fail(status_text("empty response body", *response));
  }
  return file.take_held();
}

// Sleeps `wait` in slices, reading the cancel flag before each.
void back_off(std::chrono::milliseconds wait, const DownloadContext& ctx) {
  std::chrono::milliseconds waited{0};
  while (waited < wait) {
    if (cancelled(ctx)) return;
    const auto slice = std::min(wait - waited, kBackOffSlice);
    std::this_thread::sleep_for(slice);
    waited += slice;
  }
}

bool takes_description(std::string_view ext) {
  return ext == "jpg" || ext == "jpeg" || ext == "png";
}

std::string utf8_name(const fs::path& path) {
  const std::string name = path.filename().string();
  return is_valid_utf8(name) ? name : std::string();
}

// A place among the batch's transfers, held for the life of the guard (none without a bound).
class TransferPlace {
 public:
  explicit TransferPlace(std::counting_semaphore<>* places) : places_(places) {
    if (places_ != nullptr) places_->acquire();
  }
  ~TransferPlace() {
    if (places_ != nullptr) places_->release();
  }
  TransferPlace(const TransferPlace&) = delete;
  TransferPlace& operator=(const TransferPlace&) = delete;

 private:
  std::counting_semaphore<>* places_;
};

// The steps up to the outcome: none on success, else the failure text ("cancelled" included).
std::optional<std::string> save(const PreparedItem& item, const DownloadContext& ctx) {
  MadeFolders own;
  MadeFolders& folders = ctx.folders != nullptr ? *ctx.folders : own;
  if (auto made = folders.make(item.folder_path); !made) return made.error();

  std::string last_failure;
  FileDescriptor part;
  {
    TransferPlace place(ctx.transfers);
    for (int n = 1; n <= kDownloadAttempts && !part.is_open(); ++n) {
      if (cancelled(ctx)) return std::string(kCancelledText);
      if (n >= 2) {
        back_off(back_off_before(n), ctx);
        if (cancelled(ctx)) return std::string(kCancelledText);
      }
      auto result = attempt(item, ctx);
      if (result) {
        part = std::move(*result);
      } else {
        last_failure = "attempt " + std::to_string(n) + "/" + std::to_string(kDownloadAttempts) +
                       ": " + result.error();
      }
    }
  }
  if (!part.is_open()) {
    // Only a file goes: a folder of that name is none of the run's.
    (void)::unlink(item.part_path.c_str());
    if (cancelled(ctx)) return std::string(kCancelledText);
    return last_failure;
  }

  // The description goes into the ".part" file, so the final name never shows a half-rewritten
  // photo; it is read from the open file and replaces it only while the name still leads there.
  // The photo is saved either way; a description that could not be written is said, not passed
  // over.
  std::optional<std::string> description_failure;
  if (item.attribution && takes_description(item.ext)) {
    if (auto described =
            write_exif_description(item.part_path, description_text(*item.attribution), &part);
        !described) {
      description_failure = described.error();
    }
  }
  // The data reach the disk before the final name does: a pulled drive or a power cut must never
  // leave that name over an empty or cut file, which every later run would take for the photo.
  if (auto synced = sync_file_data(part.get()); !synced) return synced.error();
  // Only the file written is moved: anything another program put under the name meanwhile (a
  // link, another file) stays where it is, and the item is not saved.
  if (!names_open_file(item.part_path, part.get())) return std::string(kPartReplacedText);
  std::error_code ec;
  fs::rename(item.part_path, item.final_path, ec);
  if (description_failure) {
    std::cerr << "[metadata] image description not written into " << item.final_path.string()
              << ": " << *description_failure << '\n';
  }
  if (ec) return os_error_text(ec);
  return std::nullopt;
}

// `dir` without a trailing separator, so that "a/b/" and "a/b" are one folder.
fs::path without_trailing_separator(fs::path dir) {
  while (!dir.has_filename() && dir.has_relative_path())
    dir = dir.parent_path();
  return dir;
}

// The folder that holds the name of `dir`.
fs::path holder_of(const fs::path& dir) {
  fs::path parent = dir.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

Status MadeFolders::make(const fs::path& path) {
  const fs::path dir = without_trailing_separator(path);
  auto up = [](const fs::path& p) -> std::optional<fs::path> {
    fs::path parent = p.parent_path();
    if (parent.empty() || parent == p) return std::nullopt;
    return parent;
  };
  // One at a time, so that no two threads make a level and each level is synced once.
  std::lock_guard guard(lock_);
  std::vector<fs::path> missing;
  struct stat st {};
  for (std::optional<fs::path> p = dir; p && ::stat(p->c_str(), &st) != 0; p = up(*p)) {
    if (errno != ENOENT) return fail(last_os_error_text());
    missing.push_back(*p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) == 0) {
      made_[*it] = sync_folder(holder_of(*it));
    } else if (errno != EEXIST) {  // one made by another program meanwhile is none of the run's
      return fail(last_os_error_text());
    }
  }
  if (::stat(dir.c_str(), &st) != 0) return fail(last_os_error_text());
  if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
  for (std::optional<fs::path> p = dir; p && !made_.empty(); p = up(*p)) {
    if (auto it = made_.find(*p); it != made_.end() && !it->second) return it->second;
  }
  return {};
}

std::chrono::milliseconds back_off_before(int attempt) {
  if (attempt < 2) return std::chrono::milliseconds{0};
  auto wait = kFirstBackOff;
  for (int i = 2; i < attempt && wait < kLongestBackOff; ++i)
    wait *= 2;
  return std::min(wait, kLongestBackOff);
}

std::string description_text(const AttributionRow& row) {
  return "Author: " + row.author + " | License: " + row.license + " | Source: " + row.source +
         " | via Tarnwick";
}

Status write_exif_description(const fs::path& path, std::string_view text, FileDescriptor* held) {
  auto written = write_image_description_if_absent(path, text, held);
  if (!written) return fail(written.error());
  return {};
}

DownloadResult download_file(const PreparedItem& item, const DownloadContext& ctx) {
  if (cancelled(ctx)) return DownloadCancelled{};
  const std::optional<std::string> failure = save(item, ctx);
  if (failure && *failure == kCancelledText) return DownloadCancelled{};
  {
    std::lock_guard lock(ctx.event_lock);
    Progress p;
    p.completed = ctx.done_counter.fetch_add(1) + 1;
    p.total = ctx.total;
    p.blocked = ctx.blocked;
    emit_progress(ctx.app, p);
  }
  if (failure) return DownloadFailed{item.id, *failure};
  return Downloaded{item.id, item.folder, utf8_name(item.final_path), item.version,
                    item.attribution};
}

}  // namespace tw
