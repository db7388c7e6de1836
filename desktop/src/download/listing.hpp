// The contents of one chosen album: the (id, title) pairs of its photos, page by page, from the
// Flickr method that fits the album's kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "download/download_request.hpp"
#include "flickr/api_client.hpp"
#include "flickr/session.hpp"
#include "platform/result.hpp"

namespace tw {

// One photo as a listing gives it; either text may be empty.
struct ListingEntry {
  std::string id{};
  std::string title{};
  bool operator==(const ListingEntry&) const = default;
};

using ListingParams = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kListingPageSize = "500";

// Every page of `method` (500 per page, one after another) until a page holds fewer than 500
// entries; the entries at `pointer` of each answer in order. The first failed call fails the
// whole listing with its text.
Result<std::vector<ListingEntry>> fetch_all_pages(const ApiClient& api, const Session& session,
                                                  std::string_view method, std::string_view pointer,
                                                  const ListingParams& extra);

// The album's photos: a member's public favourites or photostream (these need `owner_nsid`:
// "missing owner for favorites" / "missing owner for photostream"), the photos in no set, or a
// photoset.
Result<std::vector<ListingEntry>> fetch_album_photos(const ApiClient& api, const Session& session,
                                                     const DownloadAlbum& album,
                                                     const std::optional<std::string>& owner_nsid);

}  // namespace tw
