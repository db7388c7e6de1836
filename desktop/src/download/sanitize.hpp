// The file-name sanitiser every folder name and every title part of a file name passes through.
//
// It follows the Windows rules, so a backup folder can be copied to any common file system:
// no reserved characters, no control characters, no device names, no trailing dots or blanks,
// at most 255 bytes.
#pragma once

#include <string>
#include <string_view>

namespace tw {

inline constexpr size_t kMaxNameBytes = 255;

// The sanitised text, possibly empty; what is removed is replaced by nothing. Text that is not
// valid UTF-8 is first decoded lossily.
std::string sanitize_name(std::string_view name);

}  // namespace tw
