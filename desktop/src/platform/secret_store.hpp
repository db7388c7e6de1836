// A small layer over the desktop's secret storage (the Secret Service through libsecret), and
// an in-memory store with the same interface for tests.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Where a secret lives: the service and the user it belongs to.
struct SecretKey {
  std::string service;
  std::string user;
  auto operator<=>(const SecretKey&) const = default;
};

struct SecretError {
  enum class Kind {
    Unavailable,  // no secret storage answered (no D-Bus session, no Secret Service)
    Failure,      // the storage answered with an error
  };
  Kind kind;
  std::string cause;  // the storage's own one-line description
};

template <typename T>
using SecretResult = std::expected<T, SecretError>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret, or nothing when there is none for the key.
  virtual SecretResult<std::optional<std::string>> read(const SecretKey& key) = 0;
  // Creates the secret or replaces the one that is there; `label` names it for people.
  virtual SecretResult<void> write(const SecretKey& key, std::string_view secret,
                                   std::string_view label) = 0;
  // Removes the secret; a key without a secret is no failure.
  virtual SecretResult<void> remove(const SecretKey& key) = 0;
};

// The Secret Service of the desktop session (gnome-keyring, KWallet, KeePassXC). The calls
// block for one D-Bus round trip.
std::shared_ptr<SecretStore> desktop_secret_store();

// Keeps secrets in memory; a fault can be set to make every call fail.
class MemorySecretStore final : public SecretStore {
 public:
  SecretResult<std::optional<std::string>> read(const SecretKey& key) override;
  SecretResult<void> write(const SecretKey& key, std::string_view secret,
                           std::string_view label) override;
  SecretResult<void> remove(const SecretKey& key) override;

  void set_fault(std::optional<SecretError> fault);
  // Puts raw bytes in place as if another program had stored them.
  void put_raw(const SecretKey& key, std::string bytes);
  size_t size() const;
  size_t writes() const;

 private:
  mutable std::mutex lock_;
  std::map<SecretKey, std::string> secrets_;
  std::optional<SecretError> fault_;
  size_t writes_ = 0;
};

}  // namespace tw
