#include "download/file_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "download/progress.hpp"
#include "platform/image_metadata.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The ".part" file of one attempt: created only once the answer's status is a success, written
// chunk by chunk, always closed before the attempt ends.
class PartFile {
 public:
  PartFile() = default;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { (void)close(); }

  Status open(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return fail(last_os_error_text());
    opened_ = true;
    return {};
  }

  Status write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(last_os_error_text());
      }
      if (n == 0) return fail("write zero");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  Status close() {
    if (fd_ < 0) return {};
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return fail(last_os_error_text());
    return {};
  }

  bool opened() const { return opened_; }

 private:
  int fd_ = -1;
  bool opened_ = false;
};

// "unexpected HTTP status (304 Not Modified) for url (…)": a final status that is neither a
// success nor an error status.
std::string unexpected_status_text(const HttpResponse& head) {
  char code[16];
  std::snprintf(code, sizeof code, "%03d", head.status);
  return "unexpected HTTP status (" + std::string(code) + " " + status_phrase(head) +
         ") for url (" + head.final_url + ")";
}

// Only a 2xx answer that has content is the file; anything else fails the attempt (a 204 or a
// 304 saved as an empty photo would be skipped by every later run).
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

Status attempt(const PreparedItem& item, const DownloadContext& ctx) {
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
  if (!file.opened()) {
    // A success without any body callback still leaves the (empty) file it announced.
    if (auto opened = file.open(item.part_path); !opened) return fail(opened.error());
    if (auto c = file.close(); !c) return fail(c.error());
  }
  return {};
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

// The steps up to the outcome: none on success, else the failure text ("cancelled" included).
std::optional<std::string> save(const PreparedItem& item, const DownloadContext& ctx) {
  std::error_code ec;
  fs::create_directories(item.folder_path, ec);
  if (ec) return os_error_text(ec);

  std::string last_failure;
  bool saved = false;
  for (int n = 1; n <= kDownloadAttempts && !saved; ++n) {
    if (cancelled(ctx)) return std::string(kCancelledText);
    if (n >= 2) {
      back_off(back_off_before(n), ctx);
      if (cancelled(ctx)) return std::string(kCancelledText);
    }
    auto result = attempt(item, ctx);
    if (result) {
      saved = true;
    } else {
      last_failure = "attempt " + std::to_string(n) + "/" + std::to_string(kDownloadAttempts) +
                     ": " + result.error();
    }
  }
  if (!saved) {
    fs::remove(item.part_path, ec);
    if (cancelled(ctx)) return std::string(kCancelledText);
    return last_failure;
  }

  // The description goes into the ".part" file, so the final name never shows a half-rewritten
  // photo.
  if (item.attribution && takes_description(item.ext)) {
    write_exif_description(item.part_path, description_text(*item.attribution));
  }
  fs::rename(item.part_path, item.final_path, ec);
  if (ec) return os_error_text(ec);
  return std::nullopt;
}

}  // namespace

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

void write_exif_description(const fs::path& path, std::string_view text) {
  (void)write_image_description_if_absent(path, text);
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
