/*
 * Lists an album's photos by calling one API method page after page and turning each element at a
 * JSON pointer into an id and title entry. fetch_album_photos picks the method, pointer and extra
 * parameter from the album's kind, and fetch_all_pages pages until a short page or the first
 * failure.
 */
#include "download/listing.hpp"

namespace tw {

Result<std::vector<ListingEntry>> fetch_all_pages(const ApiClient& api, const Session& session,
                                                  std::string_view method, std::string_view pointer,
                                                  const ListingParams& extra) {
  std::vector<ListingEntry> entries;
  for (uint64_t page = 1;; ++page) {
    Json params = Json::object();
    params["page"] = std::to_string(page);
    params["per_page"] = std::string(kListingPageSize);
    for (const auto& [key, value] : extra)
      params[key] = value;
    auto answer = call_method(api, session, method, params);
    if (!answer) return std::unexpected(answer.error());

    size_t count = 0;
    // A missing or non-array node counts as an empty page, which ends the listing.
    if (const Json* list = json_at(*answer, pointer); list != nullptr && list->is_array()) {
      count = list->size();
      for (const Json& element : *list) {
        ListingEntry entry;
        // A malformed element still gives an entry with empty text, so the entries keep the
        // answer's count and order.
        if (element.is_object()) {
          if (auto it = element.find("id"); it != element.end() && it->is_string()) {
            entry.id = it->get<std::string>();
          }
          if (auto it = element.find("title"); it != element.end() && it->is_string()) {
            entry.title = it->get<std::string>();
          }
        }
        entries.push_back(std::move(entry));
      }
    }
    // Counts the array, not the usable entries. For example, 1200 photos take pages of 500, 500
    // and 200, and the 200 ends it; 1000 photos cost a third, empty page.
    if (count < 500) return entries;
  }
}

Result<std::vector<ListingEntry>> fetch_album_photos(const ApiClient& api, const Session& session,
                                                     const DownloadAlbum& album,
                                                     const std::optional<std::string>& owner_nsid) {
  if (album.kind == "favorites" || album.kind == "photostream") {
    const bool favorites = album.kind == "favorites";
    if (!owner_nsid) {
      return fail(favorites ? "missing owner for favorites" : "missing owner for photostream");
    }
    return fetch_all_pages(
        api, session,
        favorites ? "flickr.favorites.getPublicList" : "flickr.people.getPublicPhotos",
        "/photos/photo", {{"user_id", *owner_nsid}});
  }
  // A virtual album with no kind is taken as the photos in no set. Any other kind becomes a
  // photoset call with the album's id.
  if (album.kind == "notinset" || (album.kind.empty() && album.is_virtual)) {
    return fetch_all_pages(api, session, "flickr.photos.getNotInSet", "/photos/photo", {});
  }
  return fetch_all_pages(api, session, "flickr.photosets.getPhotos", "/photoset/photo",
                         {{"photoset_id", album.id}});
}

}  // namespace tw
