/*
 * Implements the in-memory SecretStore, with every member taking the one mutex so that calls from
 * several threads share a single map. While a fault is set, read, write and remove return it
 * without touching the map. put_raw still stores and size still answers during a fault, and writes
 * reports the successful writes counted before it.
 */
#include "platform/secret_store.hpp"

namespace tw {

SecretResult<std::optional<std::string>> MemorySecretStore::read(const SecretKey& key) {
  std::lock_guard guard(lock_);
  if (fault_) return std::unexpected(*fault_);
  auto it = secrets_.find(key);
  if (it == secrets_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

SecretResult<void> MemorySecretStore::write(const SecretKey& key, std::string_view secret,
                                            std::string_view) {
  std::lock_guard guard(lock_);
  if (fault_) return std::unexpected(*fault_);
  secrets_[key] = std::string(secret);
  // Only successful writes are counted; put_raw and remove leave the count alone.
  ++writes_;
  return {};
}

SecretResult<void> MemorySecretStore::remove(const SecretKey& key) {
  std::lock_guard guard(lock_);
  if (fault_) return std::unexpected(*fault_);
  secrets_.erase(key);
  return {};
}

void MemorySecretStore::set_fault(std::optional<SecretError> fault) {
  std::lock_guard guard(lock_);
  fault_ = std::move(fault);
}

void MemorySecretStore::put_raw(const SecretKey& key, std::string bytes) {
  std::lock_guard guard(lock_);
  secrets_[key] = std::move(bytes);
}

size_t MemorySecretStore::size() const {
  std::lock_guard guard(lock_);
  return secrets_.size();
}

size_t MemorySecretStore::writes() const {
  std::lock_guard guard(lock_);
  return writes_;
}

}  // namespace tw
