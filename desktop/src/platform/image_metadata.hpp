// The image description (EXIF ImageDescription, tag 270 in IFD0) of JPEG and PNG files.
//
// JPEG files get their EXIF through exiv2. PNG files get the standard "eXIf" chunk before the
// first IDAT, replacing any older EXIF block, so the file holds exactly one EXIF block that
// exiv2, exiftool and image viewers read. exiv2's own log output is muted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_io.hpp"
#include "platform/result.hpp"

namespace tw {

enum class DescriptionWrite {
  written,          // the tag was absent and has been set
  already_present,  // the file has an ImageDescription (maybe empty); left unchanged
};

// Sets ImageDescription to `text` when the file has none. The file is left unchanged, with an
// error text, when it is neither JPEG nor PNG, when its EXIF block exists but cannot be read
// (rewriting it would lose orientation and camera data), or when writing fails.
//
// With `held`, the file is the one open as `*held` (the name is not trusted to lead to it): it is
// read through the descriptor, and the rewritten file replaces the name only while the name
// still leads to it (replace_whole_file's `held`).
Result<DescriptionWrite> write_image_description_if_absent(const std::filesystem::path& path,
                                                           std::string_view text,
                                                           FileDescriptor* held = nullptr);

// The ImageDescription of a JPEG or PNG file; none when absent or unreadable.
std::optional<std::string> read_image_description(const std::filesystem::path& path);

// The CRC of a PNG chunk over its type and data.
uint32_t png_chunk_crc(std::string_view type_and_data);

}  // namespace tw
