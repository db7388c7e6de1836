#include "lib/commands_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "build_settings.hpp"
#include "platform/os_error.hpp"

namespace tw {

Json quit_app(const std::function<void(int)>& request_exit) {
  if (request_exit) request_exit(0);
  return nullptr;
}

Json check_dir_writable(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::string probe = (std::filesystem::path(path) / kWriteProbeName).string();
  // At most two tries. The first may meet a probe left over from an earlier test (EEXIST). Once
  // that file is removed, the second try must create the probe, and any failure there answers
  // false.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return true;
    }
    // Any error other than EEXIST, such as EACCES in a read-only folder, means the folder counts
    // as not writable.
    if (errno != EEXIST || attempt > 0) return false;
    // Only a regular file left behind by an earlier test is ours to remove; a link, a FIFO or
    // a folder of that name is left alone.
    struct stat probe_st {};
    if (::lstat(probe.c_str(), &probe_st) != 0 || !S_ISREG(probe_st.st_mode)) return false;
    if (::unlink(probe.c_str()) != 0) return false;
  }
  return false;
}

std::string file_uri(const std::string& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absolute_path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

Result<Json> reveal_dir(const AppHandle& app, const std::string& path) {
  // Checks run from cheapest to most costly, and each failure names the path. The opener is
  // reached only after all of them pass.
  if (path.empty() || path.front() != '/') return fail("not an absolute folder path: " + path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(path + ": " + last_os_error_text());
  if (!S_ISDIR(st.st_mode)) return fail("not a folder: " + path);
  if (!app.opener) return fail("no opener available");
  if (auto opened = app.opener->open_uri(file_uri(path)); !opened) return fail(opened.error());
  return nullptr;
}

Json portable_mode() {
  return false;
}

Result<Json> open_portable_download(const AppHandle& app) {
  if (!app.opener) return fail("no opener available");
  // The address is built only from build constants, so the page cannot steer where the browser
  // goes.
  const std::string uri = std::string(build::kUpdateBase) + std::string(kPortablePackagePath);
  if (auto opened = app.opener->open_uri(uri); !opened) return fail(opened.error());
  return nullptr;
}

}  // namespace tw
