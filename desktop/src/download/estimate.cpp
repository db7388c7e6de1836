/*
 * Estimates how many items of each chosen album are already saved. It counts the media-named
 * entries directly in the album's folder and caps that count at the album's item count. It also
 * reads the command's album entries and writes its results.
 */
#include "download/estimate.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "download/naming.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

uint64_t count_media_entries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder that cannot be opened counts as holding nothing. An error partway through the listing
  // keeps the count so far.
  if (ec) return 0;
  uint64_t n = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Only the name is judged: any entry whose name ends in a media extension counts, and
    // subfolders are not entered.
    if (has_media_extension(it->path().filename().native())) ++n;
  }
  return n;
}

}  // namespace

Result<EstimateAlbum> deserialize_estimate_album(const Json& value) {
  EstimateAlbum a;
  const std::array<FieldSpec, 3> fields{{
      {"id", true, [&](const Json& x) { return read_string(x, a.id); }},
      {"title", true, [&](const Json& x) { return read_string(x, a.title); }},
      {"count", true, [&](const Json& x) { return read_u64(x, a.count); }},
  }};
  if (auto r = read_record(value, "EstimateAlbum", fields); !r) return fail(r.error());
  return a;
}

Json estimate_results_to_json(std::span<const EstimateResult> results) {
  Json out = Json::array();
  for (const auto& r : results) {
    Json e = Json::object();
    e["id"] = r.id;
    e["alreadySaved"] = r.already_saved;
    out.push_back(std::move(e));
  }
  return out;
}

bool has_media_extension(std::string_view name) {
  // The last dot decides, so for "a.tar.JPG" only "JPG" is looked up, lowercased to "jpg".
  const size_t dot = name.rfind('.');
  // A name whose only dot leads it (".jpg") has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return false;
  const std::string lower = ascii_lower(ext);
  return std::find(kMediaExtensions.begin(), kMediaExtensions.end(), lower) !=
         kMediaExtensions.end();
}

std::vector<EstimateResult> estimate_albums(std::string_view dest_dir, std::string_view owner,
                                            std::span<const EstimateAlbum> albums) {
  std::vector<EstimateResult> out;
  out.reserve(albums.size());
  for (const auto& album : albums) {
    const auto folder = std::filesystem::path(dest_dir) / album_folder_name(owner, album.title);
    // The cap keeps extra files from exceeding the album: 12 matching entries for an album of 10
    // give 10.
    out.push_back({album.id, std::min(album.count, count_media_entries(folder))});
  }
  return out;
}

}  // namespace tw
