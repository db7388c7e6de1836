// The image description in JPEG and PNG files, read back by exiv2 and exiftool.
#include "platform/image_metadata.hpp"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "standin/backup_methods.hpp"
#include "support/support.hpp"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using standin::MediaFile;

// Runs exiftool through a shell with the file path in single quotes and collects all of its output
// in 4096-byte reads. If the pipe cannot be opened, the result is an empty string.
std::string exiftool(const std::string& args, const fs::path& file) {
  std::string out;
  if (FILE* pipe = ::popen(("exiftool " + args + " '" + file.string() + "'").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
      out.append(buf, n);
    ::pclose(pipe);
  }
  // Strips the trailing newlines so that a single -s3 value compares equal to the bare text.
  // Output with no tags stays "".
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// Takes the MediaFile by value, sets its EXIF flags and description, and returns the copy, leaving
// the caller's factory result untouched. With no description given, the description is none and
// the EXIF block is readable.
MediaFile with(MediaFile f, bool exif, std::optional<std::string> description = std::nullopt,
               bool broken = false) {
  f.exif = exif;
  f.description = std::move(description);
  f.broken_exif = broken;
  return f;
}

// Each case is written under a .part name, given the description, and checked both by this code's
// own reader and by exiftool. A second call with different text must report already_present and
// leave every byte as it was.
TEST(ImageDescription, IsWrittenOnceAndKeepsTheRestOfTheMetadata) {
  struct Case {
    std::string name;
    MediaFile file;
    bool camera_data;  // Make and Orientation must survive
  };
  const std::array<Case, 4> cases{{
      {"jpeg without metadata", MediaFile::jpeg(300 * 1024), false},
      {"jpeg with camera data", with(MediaFile::jpeg(40 * 1024), true), true},
      {"png without metadata", MediaFile::png(4096), false},
      {"png with camera data", with(MediaFile::png(4096), true), true},
  }};
  // The text holds non-ASCII characters and an empty field with a double space, so the round trip
  // must keep the UTF-8 bytes and the inner spaces exactly.
  const std::string text = "Author: 健二 | License: license 4 | Source:  | via Tarnwick";
  for (const auto& [name, file, camera_data] : cases) {
    SCOPED_TRACE(name);
    TempDir tmp;
    const fs::path path = tmp / "photo.part";
    write_file(path, standin::media_content("1", file));
    auto first = write_image_description_if_absent(path, text);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, DescriptionWrite::written);
    EXPECT_EQ(read_image_description(path), text);
    EXPECT_EQ(exiftool("-s3 -ImageDescription", path), text);
    // Asking for Error and Warning prints nothing when exiftool finds no fault in the rewritten
    // file, so any complaint fails the test.
    EXPECT_EQ(exiftool("-s3 -Error -Warning", path), "");
    if (camera_data) {
      // -n prints Orientation as its raw number rather than exiftool's text form.
      EXPECT_EQ(exiftool("-s3 -n -Orientation", path), "6");
      EXPECT_EQ(exiftool("-s3 -Make", path), "Tarnwick Test Camera");
    }
    // A second pass finds the tag and changes nothing.
    const std::string once = read_file(path);
    auto second = write_image_description_if_absent(path, "something else");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, DescriptionWrite::already_present);
    EXPECT_EQ(read_file(path), once);
  }
}

// Covers files that already carry a description, and files whose EXIF or format cannot be read.
// Either way the file must stay identical; the error flag tells a refusal with an error apart from
// already_present.
TEST(ImageDescription, FilesItMustNotTouchStayByteForByte) {
  struct Case {
    std::string name;
    MediaFile file;
    bool error;  // left unchanged with an error text rather than as already present
  };
  const std::array<Case, 6> cases{{
      {"jpeg with an empty description", with(MediaFile::jpeg(4096), true, ""), false},
      {"png with a description", with(MediaFile::png(4096), true, "kept"), false},
      {"jpeg with an unreadable EXIF block", with(MediaFile::jpeg(4096), false, {}, true), true},
      {"png with an unreadable EXIF block", with(MediaFile::png(4096), false, {}, true), true},
      {"not an image", MediaFile::bytes("<html>not found</html>"), true},
      {"mp4", MediaFile::mp4(4096), true},
  }};
  for (const auto& [name, file, error] : cases) {
    SCOPED_TRACE(name);
    TempDir tmp;
    const fs::path path = tmp / "photo.part";
    const std::string bytes = standin::media_content("1", file);
    write_file(path, bytes);
    auto result = write_image_description_if_absent(path, "Author: x");
    // The call fails exactly in the cases marked error; every other case must succeed, and only as
    // already_present.
    EXPECT_EQ(!result, error);
    if (result) {
      EXPECT_EQ(*result, DescriptionWrite::already_present);
    }
    EXPECT_EQ(read_file(path), bytes);
  }
}

// A disk so full that the photo's own pages are all that is left: rewriting it in place would
// cut it short, and it would then be saved as whole.
TEST(ImageDescription, AFullDiskLeavesThePhotoWhole) {
  TempDir tmp;
  const fs::path disk = tmp / "disk";
  fs::create_directories(disk);
  // Mounting needs privileges, so the test is skipped where mount fails. 256k keeps the disk small
  // enough to fill quickly.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  // The guard detaches the tmpfs on every way out of the test, including a failed ASSERT.
  // MNT_DETACH unmounts even if something still holds it open.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const struct {
    const char* name;
    MediaFile file;
  } cases[] = {{"jpeg", MediaFile::jpeg(64 * 1024 - 40)}, {"png", MediaFile::png(64 * 1024 - 40)}};
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    const fs::path path = disk / "photo.part";
    const std::string bytes = standin::media_content("1", file);
    // The photo is written first, then the filler takes all the space that is left.
    write_file(path, bytes);
    const fs::path filler = disk / "filler";
    if (FILE* f = std::fopen(filler.c_str(), "wb")) {
      const std::string block(4096, 'f');
      // Writes 4096-byte blocks until a short write shows the disk is full.
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
      }
      std::fclose(f);
    }
    auto result = write_image_description_if_absent(path, "Author: someone | via Tarnwick");
    // With no room left, the write must fail rather than succeed with a cut-short file.
    EXPECT_FALSE(result.has_value());
    const std::string after = read_file(path);
    EXPECT_TRUE(after == bytes) << "the photo changed: " << after.size() << " bytes, was "
                                << bytes.size();
    // Only the filler and the photo may remain, so no temporary file from the failed write is left
    // behind.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(disk))
      left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "photo.part"}));
    // Removing both frees the disk for the next case.
    fs::remove(filler);
    fs::remove(path);
  }
}

// The PNG must end up with exactly one eXIf chunk, placed before the first IDAT, and no textual
// raw-profile copy of the metadata.
TEST(ImageDescription, PngGetsOneStandardChunkBeforeItsImageData) {
  TempDir tmp;
  const fs::path path = tmp / "p.png";
  write_file(path, standin::media_content("1", with(MediaFile::png(2048), true)));
  ASSERT_TRUE(write_image_description_if_absent(path, "Author: a"));
  const std::string bytes = read_file(path);
  const size_t exif = bytes.find("eXIf");
  ASSERT_NE(exif, std::string::npos);
  // Searching again from one byte past the first hit finds any second eXIf chunk.
  EXPECT_EQ(bytes.find("eXIf", exif + 1), std::string::npos);
  EXPECT_LT(exif, bytes.find("IDAT"));
  EXPECT_EQ(bytes.find("Raw profile type"), std::string::npos);
}

}  // namespace
}  // namespace tw::test
