// The Secret Service through libsecret. Secrets are stored as text under two attributes,
// "service" and "user", in the default collection.
#include <libsecret/secret.h>

#include "platform/secret_store.hpp"

namespace tw {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.ostlerbrook.tarnwick.Secret",
      // Found by its attributes alone, whatever schema name another tool stored it under.
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &s;
}

// No session bus, or nobody on it who owns the Secret Service name, means the storage is not
// there at all; anything else the storage said itself.
SecretError error_of(GError* error) {
  SecretError out{SecretError::Kind::Failure, error ? error->message : "unknown error"};
  if (error != nullptr) {
    if (error->domain == G_IO_ERROR) {
      out.kind = SecretError::Kind::Unavailable;
    } else if (error->domain == G_DBUS_ERROR) {
      switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
          out.kind = SecretError::Kind::Unavailable;
          break;
        default:
          break;
      }
    }
    g_error_free(error);
  }
  return out;
}

class LibsecretStore final : public SecretStore {
 public:
  SecretResult<std::optional<std::string>> read(const SecretKey& key) override {
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(schema(), nullptr, &error, "service", key.service.c_str(),
                                    "user", key.user.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(error_of(error));
    if (secret == nullptr) return std::optional<std::string>();
    std::optional<std::string> out(secret);
    secret_password_free(secret);
    return out;
  }

  SecretResult<void> write(const SecretKey& key, std::string_view secret,
                           std::string_view label) override {
    GError* error = nullptr;
    const std::string text(secret);
    const std::string name(label);
    gboolean ok = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, name.c_str(), text.c_str(), nullptr, &error, "service",
        key.service.c_str(), "user", key.user.c_str(), nullptr);
    if (!ok) return std::unexpected(error_of(error));
    return {};
  }

  SecretResult<void> remove(const SecretKey& key) override {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", key.service.c_str(), "user",
                               key.user.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(error_of(error));
    return {};
  }
};

}  // namespace

std::shared_ptr<SecretStore> desktop_secret_store() {
  return std::make_shared<LibsecretStore>();
}

}  // namespace tw
