// Whole-file reads and writes with the OS error text on failure.
//
// Files the system keeps beside the user's photos and in its data folder are small and written
// whole, in place: these helpers open, loop over short and interrupted reads and writes, and
// always close.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tw {

// Every byte of the file at `path`.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the file or cuts it to nothing, then writes every byte of `bytes`.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Opens the file for appending (created when missing) and writes every byte of `bytes` at its end.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tw
