// The saved-items estimate: how many of each chosen album's items its folder already holds,
// judged by file extension alone (no manifest, no file opened).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

struct EstimateAlbum {
  std::string id{};
  std::string title{};
  uint64_t count = 0;
  bool operator==(const EstimateAlbum&) const = default;
};

struct EstimateResult {
  std::string id{};
  uint64_t already_saved = 0;  // "alreadySaved"
  bool operator==(const EstimateResult&) const = default;
};

// An entry of the command's `albums` argument: all three keys required, or [id, title, count].
Result<EstimateAlbum> deserialize_estimate_album(const Json& value);

// The command's result: an array of {"id", "alreadySaved"}.
Json estimate_results_to_json(std::span<const EstimateResult> results);

// True when the entry name's extension is one of the saved media extensions, in any letter case.
bool has_media_extension(std::string_view name);

// For each album in order: the number of media-named entries directly in
// `dest_dir`/album_folder_name(owner, title), capped at the album's count; 0 when the folder
// cannot be listed. Never fails.
std::vector<EstimateResult> estimate_albums(std::string_view dest_dir, std::string_view owner,
                                            std::span<const EstimateAlbum> albums);

}  // namespace tw
