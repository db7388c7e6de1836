// The album listings behind the album grid: the member's own photosets plus the photos outside
// every set, or another member's public photosets plus their photostream and favourites.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flickr/api_client.hpp"
#include "flickr/app_state.hpp"
#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

struct Album {
  std::string id;     // the photoset's id; for a virtual album the same text as `kind`
  std::string title;  // for a virtual album its fixed title
  uint32_t photos = 0;
  uint32_t videos = 0;
  bool is_virtual = false;
  std::string kind;  // "set", "notinset", "photostream" or "favorites"
  std::optional<std::string> cover_url;
  bool operator==(const Album&) const = default;
};

// {"id", "title", "photos", "videos", "is_virtual", "kind", "cover_url"}; cover null when absent.
Json serialize_album(const Album& album);
Json albums_to_json(const std::vector<Album>& albums);

// The cover address of a photoset entry ("primary") or a photo entry ("id") with its "server"
// and "secret": "{static host}/{server}/{photo}_{secret}_z.jpg".
std::optional<std::string> thumbnail_url(const Json& entry);

// A collection counted with `method` (user_id, per_page "1"); none when the call fails or the
// total is absent or 0.
std::optional<Album> virtual_album(const ApiClient& client, const Session& session,
                                   std::string_view method, std::string_view kind,
                                   std::string_view title, std::string_view member_id);

// The signed-in member's photosets, then "notinset" when photos lie outside every set.
Result<std::vector<Album>> list_albums(const AppHandle& app, AppState& state);

// Another member's public photosets, then "photostream" and "favorites" when they hold photos.
Result<std::vector<Album>> list_user_albums(const AppHandle& app, AppState& state,
                                            const std::string& nsid);

}  // namespace tw
