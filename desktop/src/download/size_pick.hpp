// The choice of the media file among the sizes Flickr offers for a photo or video.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json_record.hpp"

namespace tw {

struct PickedSize {
  std::string url{};
  bool is_video = false;
  bool operator==(const PickedSize&) const = default;
};

// From a flickr.photos.getSizes answer: the best video entry when there is one (other than
// "Video Player"), else the photo entry labelled `requested`, else the first present of the
// fallback list that starts with "Original". None when nothing usable is offered.
std::optional<PickedSize> pick_size(const Json& reply, std::string_view requested);

}  // namespace tw
