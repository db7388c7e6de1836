/*
 * Counts live FinalWrites objects in one process-wide counter under a mutex. Each destructor
 * lowers the count and wakes waiters, so wait_for_final_writes returns as soon as it reaches zero,
 * or when the limit passes.
 */
#include "download/final_writes.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tw {
namespace {

struct Writers {
  std::mutex lock;
  std::condition_variable ended;
  size_t count = 0;
};

Writers& writers() {
  // A function-local static, built on first use, so every FinalWrites and every wait in the
  // process shares this one count.
  static Writers w;
  return w;
}

}  // namespace

FinalWrites::FinalWrites() {
  Writers& w = writers();
  std::lock_guard guard(w.lock);
  ++w.count;
}

FinalWrites::~FinalWrites() {
  Writers& w = writers();
  {
    std::lock_guard guard(w.lock);
    --w.count;
  }
  w.ended.notify_all();
}

bool final_writes_under_way() {
  Writers& w = writers();
  std::lock_guard guard(w.lock);
  return w.count > 0;
}

bool wait_for_final_writes(std::chrono::milliseconds limit) {
  Writers& w = writers();
  std::unique_lock guard(w.lock);
  return w.ended.wait_for(guard, limit, [&] { return w.count == 0; });
}

}  // namespace tw
