/*
 * Builds album lists from Flickr method calls. A member's photosets come from getList, and virtual
 * albums are appended for collections that are counted by asking for a page of one photo. Covers
 * come from thumbnail_url, applied to a photoset entry or to the first photo of a counted answer.
 * For the signed-in member a failed not-in-set count fails the listing; for another member a
 * failed photostream or favourites count only drops that album. serialize_album and albums_to_json
 * turn the result into JSON.
 */
#include "flickr/albums.hpp"

#include "build_settings.hpp"
#include "flickr/answer_fields.hpp"
#include "flickr/signed_in.hpp"

namespace tw {
namespace {

// The photosets of one member, in Flickr's order; the call's error text unchanged.
Result<std::vector<Album>> photosets_of(const ApiClient& client, const Session& session,
                                        const std::string& member_id) {
  auto answer =
      call_method(client, session, "flickr.photosets.getList", Json{{"user_id", member_id}});
  if (!answer) return fail(answer.error());
  std::vector<Album> albums;
  const Json* sets = json_at(*answer, "/photosets/photoset");
  // An answer without a photoset array is an empty listing, not an error.
  if (sets == nullptr || !sets->is_array()) return albums;
  for (const Json& entry : *sets) {
    Album album;
    // Missing fields fall back to "" and 0 instead of skipping the entry, so every array element
    // yields one album.
    album.id = text_member(entry, "id").value_or("");
    album.title = json_str(entry, "/title/_content");
    album.photos = number_member(entry, "photos").value_or(0);
    album.videos = number_member(entry, "videos").value_or(0);
    album.kind = "set";
    album.cover_url = thumbnail_url(entry);
    albums.push_back(std::move(album));
  }
  return albums;
}

// A virtual album from a counted answer, or none when its total is absent or 0.
std::optional<Album> counted_album(const Json& answer, std::string_view kind,
                                   std::string_view title) {
  // The size comes from "total", which counts the whole collection, not from the single listed
  // photo.
  const uint32_t total = json_u32(json_at(answer, "/photos/total")).value_or(0);
  if (total == 0) return std::nullopt;
  Album album;
  album.id = std::string(kind);
  album.title = std::string(title);
  album.photos = total;
  album.is_virtual = true;
  album.kind = std::string(kind);
  // The cover is the first listed photo, absent when the page is empty or lacks a server or
  // secret.
  if (const Json* first = json_at(answer, "/photos/photo/0"))
    album.cover_url = thumbnail_url(*first);
  return album;
}

}  // namespace

Json serialize_album(const Album& album) {
  return Json{{"id", album.id},
              {"title", album.title},
              {"photos", album.photos},
              {"videos", album.videos},
              {"is_virtual", album.is_virtual},
              {"kind", album.kind},
              {"cover_url", album.cover_url ? Json(*album.cover_url) : Json(nullptr)}};
}

Json albums_to_json(const std::vector<Album>& albums) {
  Json out = Json::array();
  for (const Album& a : albums)
    out.push_back(serialize_album(a));
  return out;
}

std::optional<std::string> thumbnail_url(const Json& entry) {
  const auto server = text_member(entry, "server");
  const auto secret = text_member(entry, "secret");
  if (!server || !secret) return std::nullopt;
  auto photo = text_member(entry, "primary");
  // A photoset entry names its cover by "primary"; a photo entry has only its own "id", which is
  // used instead.
  if (!photo) photo = text_member(entry, "id");
  if (!photo) return std::nullopt;
  return std::string(build::kFlickrStaticHost) + "/" + *server + "/" + *photo + "_" + *secret +
         "_z.jpg";
}

std::optional<Album> virtual_album(const ApiClient& client, const Session& session,
                                   std::string_view method, std::string_view kind,
                                   std::string_view title, std::string_view member_id) {
  auto answer = call_method(client, session, method,
                            Json{{"user_id", std::string(member_id)}, {"per_page", "1"}});
  // A collection that cannot be counted is left out; the listing still succeeds.
  if (!answer) return std::nullopt;
  return counted_album(*answer, kind, title);
}

Result<std::vector<Album>> list_albums(const AppHandle&, AppState& state) {
  auto session = signed_in_session(*state.session);
  if (!session) return fail(session.error());
  auto albums = photosets_of(state.api, *session, session->user_nsid);
  // A failed photoset listing is returned as it is, so its error text reaches the caller.
  if (!albums) return albums;
  auto not_in_set =
      call_method(state.api, *session, "flickr.photos.getNotInSet", Json{{"per_page", "1"}});
  // Unlike the counts in list_user_albums, a failure here fails the whole listing.
  if (!not_in_set) return fail(not_in_set.error());
  if (auto album = counted_album(*not_in_set, "notinset", "Not in any set")) {
    albums->push_back(std::move(*album));
  }
  return albums;
}

Result<std::vector<Album>> list_user_albums(const AppHandle&, AppState& state,
                                            const std::string& nsid) {
  auto session = signed_in_session(*state.session);
  if (!session) return fail(session.error());
  auto albums = photosets_of(state.api, *session, nsid);
  if (!albums) return albums;
  // Appended after the photosets, the photostream before the favourites, each only when its count
  // is nonzero.
  if (auto album = virtual_album(state.api, *session, "flickr.people.getPublicPhotos",
                                 "photostream", "Photostream (all public)", nsid)) {
    albums->push_back(std::move(*album));
  }
  if (auto album = virtual_album(state.api, *session, "flickr.favorites.getPublicList", "favorites",
                                 "Favorites", nsid)) {
    albums->push_back(std::move(*album));
  }
  return albums;
}

}  // namespace tw
