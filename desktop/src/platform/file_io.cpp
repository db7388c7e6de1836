#include "platform/file_io.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

// Closes the descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Status write_with_flags(const std::filesystem::path& path, std::string_view bytes, int flags) {
  Fd fd(::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(last_os_error_text());
  return write_all(fd.get(), bytes);
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_os_error_text());
  std::string out;
  char buf[16384];
  while (true) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<Json> read_json_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(bytes.error());
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return parse_strict(*bytes);
}

Status write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) return fail("write zero");
    done += static_cast<size_t>(n);
  }
  return {};
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_with_flags(path, bytes, O_TRUNC);
}

Status append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_with_flags(path, bytes, O_APPEND);
}

Status replace_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  struct stat old_file {};
  if (::stat(path.c_str(), &old_file) != 0) {
    // Nothing there to keep.
    if (errno == ENOENT) return write_whole_file(path, bytes);
    return fail(last_os_error_text());
  }
  std::string temp = path.string() + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail(last_os_error_text());
  Status done = write_all(fd.get(), bytes);
  if (done && ::fchmod(fd.get(), old_file.st_mode & 07777) != 0) done = fail(last_os_error_text());
  if (done && ::rename(temp.c_str(), path.c_str()) != 0) done = fail(last_os_error_text());
  if (!done) ::unlink(temp.c_str());
  return done;
}

}  // namespace tw
