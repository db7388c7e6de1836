/*
 * Commands for accepting the terms and opening the legal pages. Acceptance is read and saved
 * through the consent store, and pages are opened through the handle's opener or the desktop's.
 */
#include "lib/terms_commands.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "build_settings.hpp"
#include "flickr/consent_store.hpp"

namespace tw {

Json get_consent(const AppHandle& app) {
  auto version = load_consent(app).tos_version;
  return version ? Json(*version) : Json(nullptr);
}

uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  // A clock reading before 1970 becomes 0 instead of wrapping round when cast to unsigned.
  if (since.count() < 0) return 0;
  // duration_cast truncates toward zero, so 1.9 seconds gives 1.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

Result<Json> accept_tos(const AppHandle& app, const std::string& version,
                        std::chrono::system_clock::time_point now) {
  const Consent consent{.tos_version = version, .accepted_at = unix_seconds(now)};
  if (auto r = save_consent(app, consent); !r) return fail(r.error());
  return Json(nullptr);
}

Result<Json> accept_tos(const AppHandle& app, const std::string& version) {
  return accept_tos(app, version, std::chrono::system_clock::now());
}

Result<Json> open_legal(const AppHandle& app, const std::string& page) {
  constexpr std::array<std::string_view, 3> kPages{"terms", "privacy", "copyright"};
  // Only these three exact names pass, so no other caller text is ever built into an address.
  if (std::find(kPages.begin(), kPages.end(), page) == kPages.end()) return fail("unknown page");
  const std::string address = std::string(build::kSiteBase) + "/" + page + "/";
  // A handle without an opener falls back to the desktop's, and tests can give their own.
  const auto opener = app.opener ? app.opener : desktop_opener();
  if (auto r = opener->open_uri(address); !r) return fail(r.error());
  return Json(nullptr);
}

}  // namespace tw
