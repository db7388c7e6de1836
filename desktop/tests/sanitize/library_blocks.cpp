// Linked into every program of the AddressSanitizer build. A line of lsan.supp hides a leak when
// any frame of its stack is in the library it names: right for a library that never leads back
// into this program's code, wrong for the web engine (WebKit and its JavaScript engine, whose run
// loop calls the web view's signal handlers and through them the program's own code). For the
// libraries TW_LSAN_LIBRARY_BLOCKS names (comma-separated parts of their file names;
// scripts/with-test-env sets it), what decides is who asked for the block:
// - a block this program's code allocated itself (new, malloc, GLib's allocator) is reported,
//   whatever called that code;
// - a block the libraries' own code allocated is theirs, and the leak check passes over it (and
//   over what it points to, which is reachable from it), unless that code was running for a call
//   of this program's: the nearest frame above theirs is in this program. Then the block is one
//   the program asked the library for through its interface (a WebKit object from
//   webkit_user_script_new, say), and reported as the program's, in a signal handler as much as
//   anywhere. A call into them from anywhere else (their own run loop, GLib's dispatch, GTK) makes
//   the block theirs; so does a stack that stays in their code as far as it was kept.
// A library loaded after the program started is not looked for: its blocks are reported, never
// hidden.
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

// The code of the named libraries, and this program's own, found once before the hook is
// installed and only read after.
constexpr int kMaxRanges = 32;
Range library_code[kMaxRanges];
int library_count = 0;
Range program_code[kMaxRanges];
int program_count = 0;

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

bool in(const Range* ranges, int count, uintptr_t address) {
  for (int i = 0; i < count; ++i) {
    if (address >= ranges[i].begin && address < ranges[i].end) return true;
  }
  return false;
}

int collect_code(dl_phdr_info* info, size_t, void* names) {
  // The first object is the program itself, its name empty.
  const bool program = program_count == 0 && info->dlpi_name != nullptr && *info->dlpi_name == '\0';
  const bool library =
      info->dlpi_name != nullptr && is_named(info->dlpi_name, static_cast<const char*>(names));
  if (!program && !library) return 0;
  Range* const ranges = program ? program_code : library_code;
  int& count = program ? program_count : library_count;
  for (int i = 0; i < info->dlpi_phnum && count < kMaxRanges; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    ranges[count++] = {begin, begin + segment.p_memsz};
  }
  return 0;
}

// As many frames as the leak check keeps of each allocation (malloc_context_size).
constexpr int kFrames = 16;

// Runs inside every allocation, so it allocates nothing itself. Frame 0 of the block's stack is
// the allocator's entry (malloc, operator new, strdup...); frame 1 is a return address in the
// code that called it, and each frame after it one in the code that called the one before.
void on_allocation(const volatile void* block, size_t) {
  void* stack[kFrames];
  int thread = 0;
  void* const address = const_cast<void*>(block);
  const int frames = __asan_get_alloc_stack(address, stack, kFrames, &thread);
  const auto code_at = [&](int frame) { return reinterpret_cast<uintptr_t>(stack[frame]) - 1; };
  if (frames < 2 || !in(library_code, library_count, code_at(1))) return;
  int caller = 2;
  while (caller < frames && in(library_code, library_count, code_at(caller))) {
    ++caller;
  }
  if (caller < frames && in(program_code, program_count, code_at(caller))) return;
  __lsan_ignore_object(address);
}

// ASan installs a malloc hook only with a free hook beside it.
void on_release(const volatile void*) {}

[[gnu::constructor]] void install() {
  const char* names = std::getenv("TW_LSAN_LIBRARY_BLOCKS");
  if (names == nullptr || *names == '\0') return;
  dl_iterate_phdr(collect_code, const_cast<char*>(names));
  if (library_count > 0) __sanitizer_install_malloc_and_free_hooks(on_allocation, on_release);
}

}  // namespace
