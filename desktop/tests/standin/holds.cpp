#include "standin/holds.hpp"

#include <chrono>
#include <cstdio>

#include "support/support.hpp"

namespace tw::standin {

void Holds::hold(const std::string& key) {
  std::lock_guard guard(lock_);
  // A new gate: requests still waiting at an earlier hold of the key keep waiting for it.
  gates_[key] = std::make_shared<Gate>();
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
  const auto bound = std::chrono::steady_clock::now() + test::kFailureBound;
  std::unique_lock guard(lock_);
  for (std::string_view key : keys) {
    if (key.empty()) continue;
    auto it = gates_.find(key);
    if (it == gates_.end() || it->second->open) continue;
    const std::shared_ptr<Gate> gate = it->second;
    ++gate->arrived;
    if (!opened_.wait_until(guard, bound, [&] { return gate->open; })) {
      std::fprintf(stderr, "stand-in: a request held at \"%.*s\" goes on at the failure bound\n",
                   static_cast<int>(key.size()), key.data());
    }
  }
}

}  // namespace tw::standin
