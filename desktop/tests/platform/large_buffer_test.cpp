#include "platform/large_buffer.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_io.hpp"

namespace tw {
namespace {

// A file that holds more than its size said when it was measured, as one that grew between the
// size query and the read, is still read whole. The kernel's own files show it for certain: they
// are regular files of size 0 that hold bytes.
TEST(LargeBuffer, AFileLargerThanItsSizeIsReadWhole) {
  for (const char* name : {"/proc/self/cmdline", "/proc/self/limits"}) {
    const std::filesystem::path path(name);
    auto fd = open_regular_file(path);
    if (!fd) GTEST_SKIP() << name << " cannot be opened here: " << fd.error();
    const auto size = open_file_size(fd->get());
    ASSERT_TRUE(size) << name << ": " << size.error();
    const auto whole = read_whole_file(path);
    ASSERT_TRUE(whole) << name << ": " << whole.error();
    if (*size >= whole->size() || whole->size() < 2) {
      GTEST_SKIP() << name << " gives " << whole->size() << " bytes for a size of " << *size
                   << ": no file here holds more than its size";
    }
    const auto large = read_whole_file_large(path);
    ASSERT_TRUE(large) << name << ": " << large.error();
    EXPECT_EQ(large->view(), *whole) << name;
  }
}

}  // namespace
}  // namespace tw
