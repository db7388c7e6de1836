/*
 * Sorts the entries of a getSizes answer into a video group and a photo group, each keyed by
 * label, and then picks one source in a fixed order. The order is: the ranked video labels, then
 * any other video label except the player, then the requested photo label, then the photo fallback
 * list.
 */
#include "download/size_pick.hpp"

#include <array>
#include <map>

namespace tw {
namespace {

constexpr std::array<std::string_view, 4> kVideoOrder{"Video Original", "HD MP4", "Site MP4",
                                                      "Mobile MP4"};
constexpr std::string_view kVideoPlayer = "Video Player";
constexpr std::array<std::string_view, 12> kPhotoOrder{
    "Original", "Large 2048", "Large 1600", "Large",        "Medium 800", "Medium 640",
    "Medium",   "Small 320",  "Small",      "Large Square", "Thumbnail",  "Square"};

// Label to source; ordered so the choice among unlisted video labels is the same every time.
using Group = std::map<std::string, std::string, std::less<>>;

// Null when absent; the pointer points into `g`.
const std::string* find(const Group& g, std::string_view label) {
  auto it = g.find(label);
  return it == g.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<PickedSize> pick_size(const Json& reply, std::string_view requested) {
  const Json* sizes = json_at(reply, "/sizes/size");
  if (!sizes || !sizes->is_array()) return std::nullopt;
  Group videos;
  Group photos;
  for (const Json& e : *sizes) {
    if (!e.is_object()) continue;
    auto label = e.find("label");
    auto source = e.find("source");
    if (label == e.end() || source == e.end() || !label->is_string() || !source->is_string()) {
      continue;
    }
    auto media = e.find("media");
    // An entry with no text "media" counts as a photo; for a repeated label, the later entry's
    // source overwrites the earlier one.
    const bool video = media != e.end() && media->is_string() && *media == "video";
    (video ? videos : photos)[label->get<std::string>()] = source->get<std::string>();
  }
  for (auto label : kVideoOrder) {
    if (const auto* src = find(videos, label)) return PickedSize{*src, true};
  }
  // The map is in ascending label order, so among unlisted video labels the byte-smallest wins.
  for (const auto& [label, src] : videos) {
    if (label != kVideoPlayer) return PickedSize{src, true};
  }
  // Reached when only a player entry or no video is offered, so a lone player falls through to the
  // photos.
  if (const auto* src = find(photos, requested)) return PickedSize{*src, false};
  for (auto label : kPhotoOrder) {
    if (const auto* src = find(photos, label)) return PickedSize{*src, false};
  }
  return std::nullopt;
}

}  // namespace tw
