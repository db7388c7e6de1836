#include "shell/web_rendering.hpp"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tw {

namespace {

// Mesa's reading of a yes-or-no variable (its boolean options): "1", "y", "yes", "t" and "true"
// in any case are yes; anything else, unset and empty included, leaves the default, which for
// LIBGL_ALWAYS_SOFTWARE is no ("llvmpipe" or "on" force nothing).
bool mesa_says_yes(const char* value) {
  if (value == nullptr) return false;
  for (const char* yes : {"1", "y", "yes", "t", "true"}) {
    if (::strcasecmp(value, yes) == 0) return true;
  }
  return false;
}

}  // namespace

bool only_software_gl(const std::filesystem::path& dri_dir) {
  if (mesa_says_yes(std::getenv("LIBGL_ALWAYS_SOFTWARE"))) return true;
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
  if (!only_software_gl(dri_dir)) return;
  // Not overwriting: a value the user's environment holds stands.
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

bool compositing_follows_runs(const std::filesystem::path& dri_dir) {
  return std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") == nullptr && only_software_gl(dri_dir);
}

RunPainting::RunPainting(WebKitSettings* settings, bool switching)
    : settings_(WEBKIT_SETTINGS(g_object_ref(settings))), switching_(switching) {
  apply();
}

RunPainting::~RunPainting() {
  g_object_unref(settings_);
}

void RunPainting::page_loading() {
  loaded_ = false;
  apply();
}

void RunPainting::page_reloading() {
  died_ = true;
  page_loading();
}

void RunPainting::page_loaded() {
  loaded_ = true;
  apply();
}

void RunPainting::run_started() {
  ++runs_;
  apply();
}

void RunPainting::run_ended() {
  if (runs_ > 0) --runs_;
  apply();
}

void RunPainting::apply() {
  if (!switching_) return;
  const auto policy = loaded_ && runs_ == 0 && !died_ ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                      : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  if (webkit_settings_get_hardware_acceleration_policy(settings_) != policy)
    webkit_settings_set_hardware_acceleration_policy(settings_, policy);
}

}  // namespace tw
