// Preloaded into the program by a flow that closes the window while a run writes what it
// leaves behind: replacing a folder manifest waits there. On the first such replacement it
// makes "held" in the folder $TW_E2E_HOLD and waits, at most a minute, until the flow makes
// "release" beside it. Every other rename goes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void hold_if_manifest(const char* to) {
  const char* dir = std::getenv("TW_E2E_HOLD");
  if (dir == nullptr || to == nullptr) return;
  const std::string_view name = std::strrchr(to, '/') ? std::strrchr(to, '/') + 1 : to;
  if (name != ".tarnwick-manifest.json") return;
  const std::string held = std::string(dir) + "/held";
  const std::string release = std::string(dir) + "/release";
  if (const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); fd >= 0) {
    ::close(fd);
  }
  for (int i = 0; i < 3000 && ::access(release.c_str(), F_OK) != 0; ++i)
    ::usleep(20'000);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  hold_if_manifest(to);
  return next(from, to);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  hold_if_manifest(to);
  return next(from_dir, from, to_dir, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
  static const auto next =
      real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  hold_if_manifest(to);
  return next(from_dir, from, to_dir, to, flags);
}
