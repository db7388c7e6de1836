#include "platform/large_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

#include "platform/file_io.hpp"

namespace tw {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this the usual heap serves: a huge page for less would stand mostly empty.
constexpr size_t kLargeFrom = size_t{256} << 10;

size_t mapped_size(size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* allocate_large(size_t bytes) {
  if (bytes < kLargeFrom) return ::operator new(bytes);
  // One huge page more than needed, so the start can be put on a huge-page boundary; the
  // parts before and after are given back at once.
  const size_t size = mapped_size(bytes);
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  // Only advice: without huge pages the memory works the same, in small pages.
  (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void free_large(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kLargeFrom) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, mapped_size(bytes));
}

LargeBuffer::LargeBuffer(size_t size)
    : data_(size > 0 ? static_cast<char*>(allocate_large(size)) : nullptr),
      size_(size),
      room_(size) {}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      room_(std::exchange(other.room_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    free_large(data_, room_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    room_ = std::exchange(other.room_, 0);
  }
  return *this;
}

LargeBuffer::~LargeBuffer() {
  free_large(data_, room_);
}

Result<LargeBuffer> read_whole_file_large(const std::filesystem::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return fail(fd.error());
  auto size = open_file_size(fd->get());
  if (!size) return fail(size.error());
  // One byte more than the size, so a file that grew since is seen by a read that still gives
  // bytes; it is then read whole the usual way.
  LargeBuffer buffer(*size + 1);
  auto got = read_open_file_into(fd->get(), buffer.data(), buffer.size());
  if (!got) return fail(got.error());
  if (*got > *size) {
    auto whole = read_open_file(fd->get());
    if (!whole) return fail(whole.error());
    LargeBuffer bigger(whole->size());
    whole->copy(bigger.data(), whole->size());
    return bigger;
  }
  buffer.shrink(*got);
  return buffer;
}

}  // namespace tw
