#include "platform/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kNameReplaced = "the name no longer leads to the file that was read";

// The helper files' names are short: even a name of 255 bytes has a helper that fits.
constexpr int kHelperNameTries = 16;

// O_EXCL makes the open fail on any existing entry, a dangling link included; O_NOFOLLOW and
// O_NONBLOCK are a second guard should the system ever open one. Readable, so a file just
// written can be read back through the descriptor rather than by a name that may have changed.
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The text for a failed open of an existing name: a link or a special file says what it is.
std::string open_failure_text(const fs::path& path) {
  const int code = errno;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return std::string(kNotRegular);
  }
  return os_error_text(code);
}

std::string random_letters(size_t n) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += kLetters[pick(random)];
  return out;
}

// The open of a new file; -1 with errno set on failure.
int open_new(const fs::path& path, mode_t mode) {
  return ::open(path.c_str(), kCreateFlags, mode);
}

struct HelperFile {
  FileDescriptor fd;
  fs::path path;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the entry `name` in the folder open as `dir` is, itself, the file open as `fd`.
bool names_open_file_at(int dir, const char* name, int fd) {
  struct stat named {};
  struct stat open {};
  return ::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
         same_file(named, open);
}

// Locks the helper open as `fd` for as long as the file stays open. Another program's sweep holds
// the lock only while it removes the helper: that one is given up, as is one removed between its
// creation and the lock. A file system without locks keeps its helpers unlocked (and a sweep
// there removes none).
bool lock_helper(const fs::path& path, int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  return names_open_file(path, fd);
}

// A new file of a short name of its own in the folder of `beside`, locked.
Result<HelperFile> create_helper_beside(const fs::path& beside) {
  const fs::path folder = beside.parent_path();
  for (int i = 0; i < kHelperNameTries; ++i) {
    const fs::path path = folder / (std::string(kHelperPrefix) + random_letters(8));
    FileDescriptor fd(open_new(path, 0666));
    if (!fd.is_open()) {
      if (errno != EEXIST) return fail(last_os_error_text());
      continue;
    }
    if (lock_helper(path, fd.get())) return HelperFile{std::move(fd), path};
  }
  return fail(os_error_text(EEXIST));
}

// Puts `bytes` under `path` through a helper file renamed over it; the helper takes `mode` when
// one is given, else the default permissions. `held` is replace_whole_file's.
Status write_beside_and_rename(const fs::path& path, std::span<const std::string_view> pieces,
                               std::optional<mode_t> mode, FileDescriptor* held) {
  auto helper = create_helper_beside(path);
  if (!helper) return fail(helper.error());
  Status done = write_all(helper->fd.get(), pieces);
  if (done && mode && ::fchmod(helper->fd.get(), *mode) != 0) done = fail(last_os_error_text());
  if (done) done = sync_file_data(helper->fd.get());
  // A second descriptor keeps the new file open, and so locked, once the written one is closed
  // (and its errors are known), up to the rename; and the caller can tell it from whatever may
  // take its name later.
  FileDescriptor kept;
  if (done) {
    auto second = duplicate_descriptor(helper->fd.get());
    if (second) {
      kept = std::move(*second);
    } else {
      done = fail(second.error());
    }
  }
  if (auto closed = helper->fd.close(); done && !closed) done = closed;
  if (done && held != nullptr && !names_open_file(path, held->get())) {
    done = fail(std::string(kNameReplaced));
  }
  if (done && ::rename(helper->path.c_str(), path.c_str()) != 0) done = fail(last_os_error_text());
  if (!done) {
    ::unlink(helper->path.c_str());
    return done;
  }
  if (held != nullptr) *held = std::move(kept);
  return done;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Status FileDescriptor::close() {
  if (fd_ < 0) return {};
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return fail(last_os_error_text());
  return {};
}

Result<FileDescriptor> open_regular_file(const fs::path& path) {
  // Without O_NONBLOCK, a FIFO under the name would hold the open until some writer came.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.is_open()) return fail(last_os_error_text());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(last_os_error_text());
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegular));
  return fd;
}

Result<std::string> read_whole_file(const fs::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return fail(fd.error());
  return read_open_file(fd->get());
}

Result<size_t> open_file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(last_os_error_text());
  return static_cast<size_t>(std::max<off_t>(st.st_size, 0));
}

Result<size_t> read_open_file_into(int fd, char* buffer, size_t room, size_t from) {
  size_t got = 0;
  while (got < room) {
    const ssize_t n = ::pread(fd, buffer + got, room - got, static_cast<off_t>(from + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

Result<bool> file_holds(const fs::path& path, std::string_view bytes) {
  auto fd = open_regular_file(path);
  if (!fd) return fail(fd.error());
  auto size = open_file_size(fd->get());
  if (!size) return fail(size.error());
  if (*size != bytes.size()) return false;
  // Piece by piece through one small buffer: the comparison takes no memory of the file's size.
  char buf[65536];
  size_t at = 0;
  while (true) {
    auto got = read_open_file_into(fd->get(), buf, sizeof buf, at);
    if (!got) return fail(got.error());
    if (*got == 0) return at == bytes.size();
    if (*got > bytes.size() - at || std::memcmp(buf, bytes.data() + at, *got) != 0) return false;
    at += *got;
  }
}

Result<std::string> read_open_file(int fd) {
  std::string out;
  // Room for the whole file at once: a big one is then neither copied as the text grows nor
  // spread over fresh memory several times its size.
  if (auto size = open_file_size(fd); size && *size > 0) out.reserve(*size);
  char buf[16384];
  while (true) {
    auto got = read_open_file_into(fd, buf, sizeof buf, out.size());
    if (!got) return fail(got.error());
    if (*got == 0) break;
    out.append(buf, *got);
  }
  return out;
}

Result<FileDescriptor> duplicate_descriptor(int fd) {
  FileDescriptor second(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!second.is_open()) return fail(last_os_error_text());
  return second;
}

bool names_open_file(const fs::path& path, int fd) {
  struct stat named {};
  struct stat open {};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && same_file(named, open);
}

Result<FileDescriptor> create_locked_file(const fs::path& path, mode_t mode) {
  FileDescriptor fd(open_new(path, mode));
  if (!fd.is_open()) return fail(last_os_error_text());
  if (!lock_helper(path, fd.get())) return fail(os_error_text(EEXIST));
  return fd;
}

size_t remove_abandoned_helpers(const fs::path& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open()) return 0;
  auto listing = duplicate_descriptor(dir.get());
  if (!listing) return 0;
  DIR* entries = ::fdopendir(listing->get());
  if (entries == nullptr) return 0;
  (void)listing->release();
  size_t removed = 0;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kHelperPrefix) && !name.starts_with(kProbePrefix)) continue;
    if (entry->d_type != DT_REG) {
      // Only a regular file is opened: a device or a FIFO may act on being opened.
      struct stat listed {};
      if (entry->d_type != DT_UNKNOWN ||
          ::fstatat(dir.get(), entry->d_name, &listed, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(listed.st_mode)) {
        continue;
      }
    }
    // Opening for writing is what a lock needs on some network file systems; a helper left
    // read-only (it takes the old file's permissions before the rename) is opened for reading.
    // The checks after the open hold should the entry have become something else meanwhile.
    constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    FileDescriptor fd(::openat(dir.get(), entry->d_name, O_RDWR | kOpenFlags));
    if (!fd.is_open())
      fd = FileDescriptor(::openat(dir.get(), entry->d_name, O_RDONLY | kOpenFlags));
    struct stat st {};
    if (!fd.is_open() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A writer holds its helper locked from its creation to its rename.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (!names_open_file_at(dir.get(), entry->d_name, fd.get())) continue;
    if (::unlinkat(dir.get(), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(entries);
  return removed;
}

Status sync_file_data(int fd) {
  if (::fdatasync(fd) != 0) return fail(last_os_error_text());
  return {};
}

Status sync_folder(const fs::path& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open()) return fail(last_os_error_text());
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EOPNOTSUPP) {
    return fail(last_os_error_text());
  }
  return dir.close();
}

Result<Json> read_json_file(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(bytes.error());
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return parse_strict(*bytes);
}

Status write_all(int fd, std::string_view bytes) {
  return write_all(fd, std::span<const std::string_view>(&bytes, 1));
}

Status write_all(int fd, std::span<const std::string_view> pieces) {
  std::vector<iovec> left;
  left.reserve(pieces.size());
  for (const auto& p : pieces) {
    if (!p.empty()) left.push_back(iovec{const_cast<char*>(p.data()), p.size()});
  }
  size_t first = 0;
  while (first < left.size()) {
    const int count = static_cast<int>(std::min<size_t>(left.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, left.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) return fail("write zero");
    // Past the pieces written whole, into the one written in part.
    for (auto done = static_cast<size_t>(n); done > 0;) {
      iovec& v = left[first];
      const size_t step = std::min(done, v.iov_len);
      v.iov_base = static_cast<char*>(v.iov_base) + step;
      v.iov_len -= step;
      done -= step;
      if (v.iov_len == 0) ++first;
    }
  }
  return {};
}

Status write_whole_file(const fs::path& path, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.is_open()) return fail(last_os_error_text());
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  return fd.close();
}

Result<FileDescriptor> create_new_file(const fs::path& path, mode_t mode) {
  FileDescriptor fd(open_new(path, mode));
  if (!fd.is_open()) return fail(last_os_error_text());
  return fd;
}

Result<FileDescriptor> recreate_file(const fs::path& path, mode_t mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(last_os_error_text());
  return create_new_file(path, mode);
}

Status append_to_file(const fs::path& path, std::string_view bytes,
                      std::string_view prefix_if_new) {
  std::string text;
  FileDescriptor fd(open_new(path, 0666));
  if (fd.is_open()) {
    text.reserve(prefix_if_new.size() + bytes.size());
    text += prefix_if_new;
  } else {
    if (errno != EEXIST) return fail(last_os_error_text());
    fd = FileDescriptor(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.is_open()) return fail(open_failure_text(path));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(last_os_error_text());
    if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegular));
    if (st.st_nlink > 1) {
      // Appending would change every name of the file at once, the snapshots' too: the old rows
      // and the new go under this name alone. The reader is checked to be the file examined.
      FileDescriptor reader(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!reader.is_open()) return fail(open_failure_text(path));
      struct stat read_st {};
      if (::fstat(reader.get(), &read_st) != 0) return fail(last_os_error_text());
      if (!same_file(st, read_st)) return fail(std::string(kNameReplaced));
      auto old = read_open_file(reader.get());
      if (!old) return fail(old.error());
      *old += bytes;
      const std::string_view whole = *old;
      return write_beside_and_rename(path, {&whole, 1}, st.st_mode & 07777, &reader);
    }
  }
  text += bytes;
  if (auto written = write_all(fd.get(), text); !written) return written;
  return fd.close();
}

Status replace_whole_file(const fs::path& path, std::string_view bytes, FileDescriptor* held) {
  return replace_whole_file(path, std::span<const std::string_view>(&bytes, 1), held);
}

Status replace_whole_file(const fs::path& path, std::span<const std::string_view> pieces,
                          FileDescriptor* held) {
  // Only a regular file's permissions are its own: a link's would be those of its target.
  struct stat old_entry {};
  std::optional<mode_t> mode;
  if (::lstat(path.c_str(), &old_entry) == 0) {
    if (S_ISREG(old_entry.st_mode)) mode = old_entry.st_mode & 07777;
  } else if (errno != ENOENT) {
    return fail(last_os_error_text());
  }
  return write_beside_and_rename(path, pieces, mode, held);
}

}  // namespace tw
