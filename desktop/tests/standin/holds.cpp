/*
 * Keeps one gate per key in a map under one mutex. `hold` puts in a closed gate, and `release`
 * opens gates and wakes every waiter on the one condition variable. `pass` makes a serving thread
 * wait at each closed gate it names until that gate opens or a single deadline shared by all its
 * keys passes; when the deadline wins, the key is recorded in `ran_out_`.
 */
#include "standin/holds.hpp"

#include <cstdio>

namespace tw::standin {

void Holds::hold(const std::string& key) {
  std::lock_guard guard(lock_);
  std::shared_ptr<Gate>& gate = gates_[key];
  // A closed gate stays as it is, so the requests already waiting and their count stay with it.
  // Only a missing or already opened gate is replaced by a fresh closed one with a count of zero.
  if (gate && !gate->open) return;
  gate = std::make_shared<Gate>();
}

void Holds::release(const std::string& key) {
  {
    std::lock_guard guard(lock_);
    auto it = gates_.find(key);
    if (it == gates_.end()) return;
    it->second->open = true;
  }
  opened_.notify_all();
}

void Holds::release_all() {
  {
    std::lock_guard guard(lock_);
    for (auto& [key, gate] : gates_)
      gate->open = true;
  }
  opened_.notify_all();
}

size_t Holds::arrived(const std::string& key) const {
  std::lock_guard guard(lock_);
  auto it = gates_.find(key);
  return it == gates_.end() ? 0 : it->second->arrived;
}

void Holds::pass(std::initializer_list<std::string_view> keys) {
  // The deadline is taken once before any key, so two held keys together still wait no longer than
  // one bound.
  const auto bound = std::chrono::steady_clock::now() + bound_;
  std::unique_lock guard(lock_);
  for (std::string_view key : keys) {
    if (key.empty()) continue;
    auto it = gates_.find(key);
    if (it == gates_.end() || it->second->open) continue;
    // The waiter keeps its own pointer to the gate, so if a later hold replaces an opened gate in
    // the map, the waiter still sees the gate its release opened.
    const std::shared_ptr<Gate> gate = it->second;
    ++gate->arrived;
    if (!opened_.wait_until(guard, bound, [&] { return gate->open; })) {
      ran_out_.emplace_back(key);
      std::fprintf(stderr, "stand-in: a request held at \"%.*s\" goes on unreleased at its bound\n",
                   static_cast<int>(key.size()), key.data());
    }
  }
}

std::vector<std::string> Holds::ran_out() const {
  std::lock_guard guard(lock_);
  return ran_out_;
}

}  // namespace tw::standin
