/*
 * Runs one page of Flickr's text search for the signed-in member and shapes the hits for the page.
 * search_photos copies the session and fetches the licence names first with license_names. It then
 * calls flickr.photos.search and fills one SearchPhoto per hit, naming each licence from that map.
 * serialize_search_photo and search_result_response turn the result into the JSON the page reads.
 */
#include "flickr/photo_search.hpp"

#include "flickr/answer_fields.hpp"
#include "flickr/signed_in.hpp"
#include "platform/text.hpp"

namespace tw {

Json serialize_search_photo(const SearchPhoto& photo) {
  return Json{{"id", photo.id},
              {"title", photo.title},
              {"thumb_url", photo.thumb_url ? Json(*photo.thumb_url) : Json(nullptr)},
              {"owner_name", photo.owner_name},
              {"license_id", photo.license_id},
              {"license", photo.license},
              {"usable", photo.usable}};
}

Json search_result_response(const SearchResult& result) {
  Json photos = Json::array();
  for (const SearchPhoto& p : result.photos)
    photos.push_back(serialize_search_photo(p));
  return Json{{"photos", std::move(photos)},
              {"page", result.page},
              {"pages", result.pages},
              {"total", result.total}};
}

std::map<uint32_t, std::string> license_names(const ApiClient& client, const Session& session) {
  std::map<uint32_t, std::string> names;
  auto answer = call_method(client, session, "flickr.photos.licenses.getInfo", Json::object());
  // Without the names the hits show their licence numbers; the search goes on.
  if (!answer) return names;
  const Json* list = json_at(*answer, "/licenses/license");
  if (list == nullptr || !list->is_array()) return names;
  for (const Json& entry : *list) {
    const auto id = number_member(entry, "id");
    auto name = text_member(entry, "name");
    // Entries lacking a numeric id or a text name are skipped, and a repeated id keeps the last
    // name.
    if (id && name) names[*id] = std::move(*name);
  }
  return names;
}

Result<SearchResult> search_photos(const AppHandle&, AppState& state, const std::string& query,
                                   std::optional<uint32_t> page) {
  auto session = signed_in_session(*state.session);
  if (!session) return fail(session.error());
  const std::string text = trim_white_space(query);
  if (text.empty()) return fail("Enter something to search for");
  // Page 0 and no page both become 1, so the request never asks for page 0.
  const uint32_t asked = page.value_or(0) == 0 ? 1 : *page;

  const auto names = license_names(state.api, *session);
  // Every parameter goes as text, with 100 hits a page. The extras ask for the licence, the
  // owner's name and the url_q thumbnail that are read below.
  auto answer = call_method(state.api, *session, "flickr.photos.search",
                            Json{{"text", text},
                                 {"per_page", "100"},
                                 {"page", std::to_string(asked)},
                                 {"sort", "relevance"},
                                 {"safe_search", "1"},
                                 {"media", "photos"},
                                 {"content_type", "1"},
                                 {"extras", "license,owner_name,url_q"}});
  if (!answer) return fail(answer.error());

  SearchResult result;
  if (const Json* hits = json_at(*answer, "/photos/photo"); hits != nullptr && hits->is_array()) {
    for (const Json& entry : *hits) {
      SearchPhoto photo;
      // Missing fields fall back to licence 0, an empty id, title and owner, and no thumbnail.
      photo.license_id = number_member(entry, "license").value_or(0);
      photo.id = text_member(entry, "id").value_or("");
      photo.title = text_member(entry, "title").value_or("");
      photo.thumb_url = text_member(entry, "url_q");
      photo.owner_name = text_member(entry, "ownername").value_or("");
      const auto name = names.find(photo.license_id);
      // When licence 4 has no name in the map, for instance because the licence call failed, the
      // hit shows "license 4".
      photo.license =
          name != names.end() ? name->second : "license " + std::to_string(photo.license_id);
      // Licence 0 marks a hit as not usable, whatever its name.
      photo.usable = photo.license_id != 0;
      result.photos.push_back(std::move(photo));
    }
  }
  // An answer without a page echoes the page asked for, and a missing pages or total reads as 0.
  result.page = json_u32(json_at(*answer, "/photos/page")).value_or(asked);
  result.pages = json_u32(json_at(*answer, "/photos/pages")).value_or(0);
  result.total = json_u32(json_at(*answer, "/photos/total")).value_or(0);
  return result;
}

}  // namespace tw
