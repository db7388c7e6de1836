// The catalogue's Flickr methods on the stand-in: photoset lists, member lookup and information,
// and the photo search, answered from the server's SampleData in the shapes Flickr uses (counts
// as numbers in some entries and as numeric texts in others). The listings that the backup
// engine shares (photos outside sets, photostream, favourites, licences) are the backup side's.
#include <algorithm>

#include "platform/text.hpp"
#include "standin/server.hpp"

namespace tw::standin {
namespace {

// Chooses between the number and its decimal text; callers pick by album position or page parity.
Json number_or_text(uint64_t value, bool as_text) {
  return as_text ? Json(std::to_string(value)) : Json(value);
}

// Flickr's wrapper object for a text field.
Json content(std::string text) {
  return Json{{"_content", std::move(text)}};
}

uint64_t param_number(const MethodCall& call, std::string_view key, uint64_t fallback) {
  const std::string text = call.param(key);
  // Texts longer than nine characters take `fallback` too, so a parsed value is at most
  // 999,999,999; empty or non-digit texts also give `fallback`.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return fallback;
  }
  return std::stoull(text);
}

// A member by the name in their addresses: the id or the user name, compared without case.
const Member* member_named(const SampleData& data, std::string_view name) {
  // The nsid must match exactly, the user name ignoring ASCII case; the first member in SampleData
  // order wins.
  for (const Member& m : data.members) {
    if (m.nsid == name || ascii_lower(m.username) == ascii_lower(name)) return &m;
  }
  return nullptr;
}

Reply photoset_list(MethodCall& call) {
  const std::string user = call.param("user_id");
  const Member* owner = call.data.member(user);
  if (owner == nullptr) return Reply::flickr_fail(1, "User not found");
  Json sets = Json::array();
  size_t n = 0;
  for (const Album& a : call.data.albums) {
    // Only this user's albums, in SampleData order.
    if (a.owner != user) continue;
    const Photo* cover = call.data.photo(a.primary);
    uint64_t photos = 0, videos = 0;
    // Ids naming no photo in SampleData count as neither photos nor videos.
    for (const auto& id : a.photo_ids) {
      const Photo* p = call.data.photo(id);
      if (p != nullptr) ++(p->media == "video" ? videos : photos);
    }
    // A primary naming no photo leaves secret and server empty and farm 0. photos is text for the
    // first, third, … album (n even) and a number for the others; videos is always a number.
    Json entry{{"id", a.id},
               {"owner", a.owner},
               {"username", owner->username},
               {"primary", a.primary},
               {"secret", cover != nullptr ? cover->secret : ""},
               {"server", cover != nullptr ? cover->server : ""},
               {"farm", cover != nullptr ? cover->farm : 0},
               {"count_views", "0"},
               {"photos", number_or_text(photos, n % 2 == 0)},
               {"videos", videos},
               {"title", content(a.title)},
               {"description", content(a.description)}};
    sets.push_back(std::move(entry));
    ++n;
  }
  // Every album fits on one page: perpage and total are both the album count.
  return Reply::flickr_ok(Json{{"photosets", Json{{"page", 1},
                                                  {"pages", 1},
                                                  {"perpage", n},
                                                  {"total", n},
                                                  {"photoset", std::move(sets)}}}});
}

// "https://www.flickr.com/photos/{name}/…" or "…/people/{name}/…".
Reply lookup_user(MethodCall& call) {
  const std::string url = call.param("url");
  // Each marker is tried in turn; if the name after "/photos/" matches no member, "/people/" is
  // still tried.
  for (std::string_view marker : {"/photos/", "/people/"}) {
    const size_t at = url.find(marker);
    if (at == std::string::npos) continue;
    const size_t start = at + marker.size();
    // The name runs to the next "/", "?" or "#", or to the end: "…/photos/someone/albums" gives
    // "someone". With none of them the npos length makes substr take the rest.
    const std::string name = url.substr(start, url.find_first_of("/?#", start) - start);
    if (const Member* m = member_named(call.data, name)) {
      return Reply::flickr_ok(
          Json{{"user", Json{{"id", m->nsid}, {"username", content(m->username)}}}});
    }
  }
  return Reply::flickr_fail(1, "User not found");
}

Reply find_by_username(MethodCall& call) {
  const std::string name = call.param("username");
  for (const Member& m : call.data.members) {
    // Only user names are compared, ignoring ASCII case, so an nsid given as the name is not
    // found.
    if (ascii_lower(m.username) == ascii_lower(name)) {
      return Reply::flickr_ok(Json{
          {"user", Json{{"id", m.nsid}, {"nsid", m.nsid}, {"username", content(m.username)}}}});
    }
  }
  return Reply::flickr_fail(1, "User not found");
}

Reply person_info(MethodCall& call) {
  const Member* m = call.data.member(call.param("user_id"));
  if (m == nullptr) return Reply::flickr_fail(1, "User not found");
  // Counts every photo and video the member owns.
  const auto photos = std::count_if(call.data.photos.begin(), call.data.photos.end(),
                                    [&](const Photo& p) { return p.owner == m->nsid; });
  const std::string web = "https://www.flickr.com";
  Json person{{"id", m->nsid},
              {"nsid", m->nsid},
              {"ispro", 0},
              {"iconserver", m->iconserver},
              {"iconfarm", m->iconfarm},
              {"path_alias", m->username},
              {"username", content(m->username)}};
  // Flickr leaves the full name out when the member gave none.
  if (!m->realname.empty()) person["realname"] = content(m->realname);
  // location is always present, empty when the member gave none.
  person["location"] = content(m->location);
  person["photosurl"] = content(web + "/photos/" + m->nsid + "/");
  person["profileurl"] = content(web + "/people/" + m->nsid + "/");
  // The count is sent as decimal text inside _content.
  person["photos"] = Json{{"count", content(std::to_string(photos))}};
  return Reply::flickr_ok(Json{{"person", std::move(person)}});
}

// Photos whose title holds the text, or whose owner's user name is the text, without case.
Reply photo_search(MethodCall& call) {
  // The query is lowercased once; an empty text fails with code 3 before any scan.
  const std::string text = ascii_lower(call.param("text"));
  if (text.empty()) return Reply::flickr_fail(3, "Parameterless searches have been disabled.");
  std::vector<const Photo*> hits;
  for (const Photo& p : call.data.photos) {
    const Member* owner = call.data.member(p.owner);
    // Videos never match.
    if (p.media != "photo") continue;
    // The title matches by substring and the owner's name only as a whole, both ignoring ASCII
    // case: "sun" finds the title "Sunset" but the owner "sunny" only for the text "sunny".
    if (ascii_lower(p.title).find(text) != std::string::npos ||
        (owner != nullptr && ascii_lower(owner->username) == text)) {
      hits.push_back(&p);
    }
  }
  const uint64_t per_page = std::clamp<uint64_t>(param_number(call, "per_page", 100), 1, 500);
  const uint64_t page = std::max<uint64_t>(param_number(call, "page", 1), 1);
  const uint64_t total = hits.size();
  // Unlike the backup listings this is not raised to 1, so no hits give pages 0.
  const uint64_t pages = (total + per_page - 1) / per_page;
  Json list = Json::array();
  // A page past the end yields an empty list.
  for (uint64_t i = (page - 1) * per_page; i < std::min(total, page * per_page); ++i) {
    const Photo& p = *hits[i];
    const Member* owner = call.data.member(p.owner);
    // width_q alternates by absolute position, text at odd positions; url_q always points at the
    // API server's /media address with suffix q, and license is always text.
    list.push_back(
        Json{{"id", p.id},
             {"owner", p.owner},
             {"secret", p.secret},
             {"server", p.server},
             {"farm", p.farm},
             {"title", p.title},
             {"ispublic", 1},
             {"isfriend", 0},
             {"isfamily", 0},
             {"license", std::to_string(p.license)},
             {"ownername", owner != nullptr ? owner->username : ""},
             {"url_q", call.server.base_url() + "/media/" + p.id + "_" + p.secret + "_q.jpg"},
             {"height_q", 150},
             {"width_q", number_or_text(150, i % 2 == 1)}});
  }
  // pages is text on even pages and total on odd pages, so each page carries one field of each
  // form.
  return Reply::flickr_ok(Json{{"photos", Json{{"page", page},
                                               {"pages", number_or_text(pages, page % 2 == 0)},
                                               {"perpage", per_page},
                                               {"total", number_or_text(total, page % 2 == 1)},
                                               {"photo", std::move(list)}}}});
}

}  // namespace

void install_catalogue_methods(Server& server) {
  server.on_method("flickr.photosets.getList", photoset_list);
  server.on_method("flickr.urls.lookupUser", lookup_user);
  server.on_method("flickr.people.findByUsername", find_by_username);
  server.on_method("flickr.people.getInfo", person_info);
  server.on_method("flickr.photos.search", photo_search);
}

}  // namespace tw::standin
