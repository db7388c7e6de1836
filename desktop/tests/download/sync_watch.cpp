// Preloaded into a child backup run by the download tests: it logs every sync and rename the run
// makes, in the order they end, and can make a sync fail or slow, beat a mkdir to its folder, or
// hold a writer mid-helper.
//
//   TW_SYNC_LOG=<file>          one line per call once it is over, fields split by tabs:
//                               "fsync <path>", "fdatasync <path>" (the path the descriptor
//                               leads to; "failed" follows when it failed), "rename <from> <to>"
//                               (successful ones), "mkdir <path>" (successful ones, the path
//                               as given); also "syncfs <path>" and "sync", so a whole-disk
//                               shortcut would show
//   TW_SYNC_FAIL_FILE=<text>    a sync of a file whose path holds the text fails with EIO
//   TW_SYNC_FAIL_FOLDER=<path>  a sync of that folder fails with EIO
//   TW_SYNC_FAIL_MADE=<path>    the sync that puts the name of that folder on the disk fails
//                               with EIO: the first sync of a folder made, on the thread that
//                               made it, after that folder's successful mkdir (the folder as
//                               the system resolves it)
//   TW_SYNC_FAIL_ERRNO=<name>   the error of those failed syncs instead: EINVAL or EOPNOTSUPP,
//                               as a file system that can't sync a folder gives
//   TW_SYNC_SLOW_FOLDER=<path>  a sync of that folder waits a second before it goes on, so
//                               that whatever the program lets happen meanwhile shows in the log
//   TW_MKDIR_FIRST=<path>       the first mkdir of that folder (as the system resolves it) is
//                               beaten to it: the watcher makes the folder just before, as
//                               another program might, and logs "premade <path>"; the caller's
//                               mkdir then meets EEXIST
//   TW_FLOCK_FAIL=<name>        every flock fails with EOPNOTSUPP or ENOLCK, as on a file system
//                               without locks
//   TW_LIST_NO_TYPES=1          the folder listing gives no entry types (DT_UNKNOWN), as some
//                               file systems do; every openat is then logged, whether or not it
//                               opened anything: "openat <folder>/<name>"
//   TW_SYNC_HOLD=<folder>       the first rename of a helper (".tarnwick-tmp-…") out of that
//                               folder makes "held" beside the log and waits, at most a minute,
//                               for "release" there
//   TW_PROBE_HOLD=<folder>      the same at the first lock of a probe (".tarnwick-probe-…") in
//                               that folder, once the probe is made
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

void log_line(const std::string& line) {
  const std::string log = env("TW_SYNC_LOG");
  if (log.empty()) return;
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

std::string fd_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "?";
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool is_folder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// `path` as the system resolves it, for a name whose folder exists: that folder resolved, then
// the last name as given.
std::string resolved(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char buf[PATH_MAX];
  if (::realpath(folder.empty() ? "/" : folder.c_str(), buf) == nullptr) return path;
  const std::string real(buf);
  return (real == "/" ? "" : real) + "/" + name;
}

// Set on the thread that made the folder of TW_SYNC_FAIL_MADE, until its next folder sync.
thread_local bool fail_next_folder_sync = false;

// Holds the caller the first time a file of a name starting with `prefix` at `path` is directly
// in the folder that the setting `folder_setting` names: makes "held" beside the log and waits
// for "release" there.
void hold_if_asked(const char* folder_setting, std::string_view prefix, const std::string& path,
                   std::atomic<bool>& held) {
  const std::string folder = env(folder_setting);
  if (folder.empty() || parent_of(path) != folder) return;
  const std::string_view name = std::string_view(path).substr(folder.size() + 1);
  if (!name.starts_with(prefix) || held.exchange(true)) return;
  const std::string beside = parent_of(env("TW_SYNC_LOG"));
  if (const int fd = ::open((beside + "/held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      fd >= 0) {
    ::close(fd);
  }
  for (int i = 0; i < 3000 && ::access((beside + "/release").c_str(), F_OK) != 0; ++i)
    ::usleep(20'000);
}

// The error that `name` of TW_SYNC_FAIL_ERRNO or TW_FLOCK_FAIL stands for; `otherwise` when none.
int error_named(const std::string& name, int otherwise) {
  if (name == "EINVAL") return EINVAL;
  if (name == "EOPNOTSUPP") return EOPNOTSUPP;
  if (name == "ENOLCK") return ENOLCK;
  return otherwise;
}

// Whether the sync of `fd`, at `path`, is to fail.
bool fails(int fd, const std::string& path) {
  if (is_folder(fd)) {
    if (fail_next_folder_sync) {
      fail_next_folder_sync = false;
      return true;
    }
    return path == env("TW_SYNC_FAIL_FOLDER");
  }
  const std::string part = env("TW_SYNC_FAIL_FILE");
  return !part.empty() && path.find(part) != std::string::npos;
}

// A sync is logged once it is over, with "failed" after a failure.
int watched_sync(const char* what, int fd, int (*next)(int)) {
  const std::string path = fd_path(fd);
  if (is_folder(fd) && path == env("TW_SYNC_SLOW_FOLDER")) ::usleep(1'000'000);
  int rc = -1;
  if (fails(fd, path)) {
    errno = error_named(env("TW_SYNC_FAIL_ERRNO"), EIO);
  } else {
    rc = next(fd);
  }
  const int code = errno;
  log_line(std::string(what) + "\t" + path + (rc == 0 ? "" : "\tfailed"));
  errno = code;
  return rc;
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  return watched_sync("fsync", fd, next);
}

extern "C" int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  return watched_sync("fdatasync", fd, next);
}

extern "C" int syncfs(int fd) {
  static const auto next = real<int (*)(int)>("syncfs");
  log_line("syncfs\t" + fd_path(fd));
  return next(fd);
}

extern "C" void sync() {
  static const auto next = real<void (*)()>("sync");
  log_line("sync");
  next();
}

extern "C" int rename(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  // The helper is written, synced and closed then, and only a second descriptor of it is open.
  static std::atomic<bool> held{false};
  hold_if_asked("TW_SYNC_HOLD", ".tarnwick-tmp-", from, held);
  const int rc = next(from, to);
  if (rc == 0) log_line(std::string("rename\t") + from + "\t" + to);
  return rc;
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  const int rc = next(from_dir, from, to_dir, to);
  if (rc == 0) log_line(std::string("renameat\t") + from + "\t" + to);
  return rc;
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  static const auto next =
      real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const int rc = next(from_dir, from, to_dir, to, flags);
  if (rc == 0) log_line(std::string("renameat\t") + from + "\t" + to);
  return rc;
}

extern "C" int flock(int fd, int operation) {
  static const auto next = real<int (*)(int, int)>("flock");
  static std::atomic<bool> held{false};
  if (!env("TW_PROBE_HOLD").empty())
    hold_if_asked("TW_PROBE_HOLD", ".tarnwick-probe-", fd_path(fd), held);
  if (const int code = error_named(env("TW_FLOCK_FAIL"), 0); code != 0) {
    errno = code;
    return -1;
  }
  return next(fd, operation);
}

extern "C" int mkdir(const char* path, mode_t mode) {
  static const auto next = real<int (*)(const char*, mode_t)>("mkdir");
  static std::atomic<bool> premade{false};
  const std::string first = env("TW_MKDIR_FIRST");
  if (!first.empty() && resolved(path) == first && !premade.exchange(true) &&
      next(path, 0777) == 0) {
    log_line("premade\t" + first);
  }
  const int rc = next(path, mode);
  const int code = errno;
  if (rc == 0) {
    log_line(std::string("mkdir\t") + path);
    const std::string failing = env("TW_SYNC_FAIL_MADE");
    if (!failing.empty() && resolved(path) == failing) fail_next_folder_sync = true;
  }
  errno = code;
  return rc;
}

namespace {

bool listing_without_types() {
  return env("TW_LIST_NO_TYPES") == "1";
}

template <typename Entry>
Entry* without_type(Entry* entry) {
  if (entry != nullptr && listing_without_types()) entry->d_type = DT_UNKNOWN;
  return entry;
}

void log_openat(int dir, const char* name) {
  if (!listing_without_types()) return;
  log_line(std::string("openat\t") + (name[0] == '/' ? "" : fd_path(dir) + "/") + name);
}

}  // namespace

extern "C" struct dirent* readdir(DIR* dir) {
  static const auto next = real<struct dirent* (*)(DIR*)>("readdir");
  return without_type(next(dir));
}

extern "C" struct dirent64* readdir64(DIR* dir) {
  static const auto next = real<struct dirent64* (*)(DIR*)>("readdir64");
  return without_type(next(dir));
}

// openat and openat64 alike: the mode is there only when the flags create a file.
static int watched_openat(int (*next)(int, const char*, int, ...), int dir, const char* name,
                          int flags, va_list args) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    mode = static_cast<mode_t>(va_arg(args, unsigned int));
  }
  log_openat(dir, name);
  return next(dir, name, flags, mode);
}

extern "C" int openat(int dir, const char* name, int flags, ...) {
  static const auto next = real<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const int fd = watched_openat(next, dir, name, flags, args);
  va_end(args);
  return fd;
}

extern "C" int openat64(int dir, const char* name, int flags, ...) {
  static const auto next = real<int (*)(int, const char*, int, ...)>("openat64");
  va_list args;
  va_start(args, flags);
  const int fd = watched_openat(next, dir, name, flags, args);
  va_end(args);
  return fd;
}
