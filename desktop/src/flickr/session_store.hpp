// The session's lasting copy in the desktop's secret storage: one secret for service
// "com.ostlerbrook.tarnwick" and user "flickr-session" holding the compact Session JSON.
// Every call addresses the entry afresh; there is no plain-file fallback.
#pragma once

#include <memory>
#include <optional>

#include "flickr/session.hpp"
#include "platform/result.hpp"
#include "platform/secret_store.hpp"

namespace tw {

inline constexpr std::string_view kSessionService = "com.ostlerbrook.tarnwick";
inline constexpr std::string_view kSessionUser = "flickr-session";
// The largest secret the storage takes, in UTF-16 code units of the JSON text.
inline constexpr size_t kSessionSecretLimitUnits = 1280;

class SessionStore {
 public:
  explicit SessionStore(std::shared_ptr<SecretStore> secrets);

  // The stored session; nothing when there is none or it cannot be read.
  std::optional<Session> load_session();
  // Stores the session, replacing the one there; the storage's error text on failure.
  Status save_session(const Session& session);
  // Removes the stored session; no session stored is no failure.
  Status clear_session();

 private:
  std::shared_ptr<SecretStore> secrets_;
};

// Number of UTF-16 code units the UTF-8 text takes.
size_t utf16_length(std::string_view utf8);

}  // namespace tw
