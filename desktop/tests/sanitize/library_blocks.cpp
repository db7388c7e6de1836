// Linked into every program of the AddressSanitizer build. A line of lsan.supp hides a leak when
// any frame of its stack is in the library it names: right for a library that never leads back
// into this program's code, wrong for the JavaScript engine, whose run loop calls the web view's
// signal handlers and through them the program's own code. For the libraries TW_LSAN_LIBRARY_BLOCKS
// names (comma-separated parts of their file names; scripts/with-test-env sets it), what decides
// is the frame that asked the allocator for the block: a block allocated by a call from the
// library's own code is the library's, and the leak check passes over it (and over what it points
// to, which is reachable from it); a block this program's code allocated is reported, whatever
// called that code. A library loaded after the program started is not looked for: its blocks are
// reported, never hidden.
#include <link.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

struct Range {
  uintptr_t begin;
  uintptr_t end;
};

// The code of the named libraries, found once before the hook is installed and only read after.
constexpr int kMaxRanges = 32;
Range code[kMaxRanges];
int code_count = 0;

// Whether one of the comma-separated parts of `names` occurs in `path`, as lsan.supp's lines
// match a library's path.
bool is_named(std::string_view path, std::string_view names) {
  while (!names.empty()) {
    const size_t comma = names.find(',');
    const std::string_view part = names.substr(0, comma);
    if (!part.empty() && path.find(part) != std::string_view::npos) return true;
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return false;
}

int collect_code(dl_phdr_info* info, size_t, void* names) {
  if (info->dlpi_name == nullptr || !is_named(info->dlpi_name, static_cast<const char*>(names))) {
    return 0;
  }
  for (int i = 0; i < info->dlpi_phnum && code_count < kMaxRanges; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    code[code_count++] = {begin, begin + segment.p_memsz};
  }
  return 0;
}

// Runs inside every allocation, so it allocates nothing itself. Frame 0 of the block's stack is
// the allocator's entry (malloc, operator new, strdup...); frame 1 is a return address in the
// code that called it.
void on_allocation(const volatile void* block, size_t) {
  void* stack[2];
  int thread = 0;
  void* const address = const_cast<void*>(block);
  if (__asan_get_alloc_stack(address, stack, 2, &thread) < 2) return;
  const uintptr_t caller = reinterpret_cast<uintptr_t>(stack[1]) - 1;
  for (int i = 0; i < code_count; ++i) {
    if (caller >= code[i].begin && caller < code[i].end) {
      __lsan_ignore_object(address);
      return;
    }
  }
}

// ASan installs a malloc hook only with a free hook beside it.
void on_release(const volatile void*) {}

[[gnu::constructor]] void install() {
  const char* names = std::getenv("TW_LSAN_LIBRARY_BLOCKS");
  if (names == nullptr || *names == '\0') return;
  dl_iterate_phdr(collect_code, const_cast<char*>(names));
  if (code_count > 0) __sanitizer_install_malloc_and_free_hooks(on_allocation, on_release);
}

}  // namespace
