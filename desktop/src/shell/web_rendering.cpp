#include "shell/web_rendering.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tw {

namespace {

constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

}  // namespace

bool only_software_gl(const std::filesystem::path& dri_dir) {
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
      forced != nullptr && *forced != '\0' && std::string_view(forced) != "0") {
    return true;
  }
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dri_dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (!it->path().filename().string().starts_with("renderD")) continue;
    // A node the user may not open is no GPU for this program.
    const int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return false;
    }
  }
  return true;
}

void choose_web_rendering(const std::filesystem::path& dri_dir) {
  if (std::getenv(kCpuRendering) != nullptr) return;
  if (only_software_gl(dri_dir)) ::setenv(kCpuRendering, "1", 0);
}

}  // namespace tw
