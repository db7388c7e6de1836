// "file://" addresses for handing local folders to the desktop's handlers.
#pragma once

#include <filesystem>
#include <string>

namespace tw {

// The absolute form of `path` as a file:// address; every byte outside the unreserved set and
// "/" is percent-encoded.
std::string file_uri(const std::filesystem::path& path);

}  // namespace tw
