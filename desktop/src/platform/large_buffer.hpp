// Memory for big, short-lived buffers (a folder's whole manifest, its index), taken in huge
// pages where the system offers them. On virtual machines the first touch of every fresh 4 KiB
// page traps to the host; a 6 MiB text then costs tens of milliseconds in page faults alone,
// which a few 2 MiB pages avoid.
#pragma once

#include <cstddef>
#include <filesystem>
#include <new>
#include <string_view>

#include "platform/result.hpp"

namespace tw {

// Room of at least `bytes`; huge pages are asked for when it is large. Throws std::bad_alloc.
void* allocate_large(size_t bytes);
// Gives back what allocate_large gave for the same `bytes`.
void free_large(void* p, size_t bytes) noexcept;

// A standard allocator over allocate_large, for containers that may grow big.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { free_large(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes of a fixed size in memory from allocate_large; move-only.
class LargeBuffer {
 public:
  LargeBuffer() = default;
  explicit LargeBuffer(size_t size);
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // Drops the bytes from `size` on (never grows).
  void shrink(size_t size) {
    if (size < size_) size_ = size;
  }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t room_ = 0;
};

// Every byte of the regular file at `path`, as read_whole_file reads it, into a LargeBuffer.
Result<LargeBuffer> read_whole_file_large(const std::filesystem::path& path);

}  // namespace tw
