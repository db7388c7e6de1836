// Whole-file reads and writes with the OS error text on failure.
//
// Files the system keeps beside the user's photos and in its data folder are small and written
// whole, in place: these helpers open, loop over short and interrupted reads and writes, and
// always close.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

// Every byte of the file at `path`.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The JSON document that is the whole file at `path`, read with parse_strict; a file that is not
// UTF-8 is refused.
Result<Json> read_json_file(const std::filesystem::path& path);

// The record that `read` makes of the JSON file at `path`; the first failure's text otherwise.
template <typename T>
Result<T> read_json_file(const std::filesystem::path& path, Result<T> (*read)(const Json&)) {
  auto json = read_json_file(path);
  if (!json) return fail(json.error());
  return read(*json);
}

// Creates the file or cuts it to nothing, then writes every byte of `bytes`.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Opens the file for appending (created when missing) and writes every byte of `bytes` at its end.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file's content with `bytes` as one step: they go into a new file beside it, which
// takes the old one's permissions and is renamed over it. On any failure the old file is left
// as it was (a full disk can't leave it cut short) and the new one is removed. A missing file is
// simply written.
Status replace_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Writes every byte of `bytes` to the open descriptor, over short and interrupted writes.
Status write_all(int fd, std::string_view bytes);

}  // namespace tw
