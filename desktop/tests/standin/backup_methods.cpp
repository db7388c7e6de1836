// The backup engine's Flickr methods on the stand-in: album contents, photo information, sizes
// and licences, answered from the server's SampleData.
#include "standin/backup_methods.hpp"

#include <algorithm>
#include <thread>

namespace tw::standin {
namespace {

// Flickr sends the same field as a number in one answer and as a string in another.
Json number_or_text(uint64_t value, bool as_text) {
  // Callers pick `as_text` from a parity (page number, width, last id digit), so successive
  // answers alternate between the number and its decimal text, e.g. 250 or "250".
  return as_text ? Json(std::to_string(value)) : Json(value);
}

// True when the last character's digit value is odd, e.g. "…951" gives true and "…950" false; an
// empty id gives false. Used to choose the text form of fields per photo.
bool odd(std::string_view id) {
  return !id.empty() && (id.back() - '0') % 2 == 1;
}

// Only a non-empty run of decimal digits is parsed; anything else, including signs and spaces,
// gives `fallback`, so per_page "abc" gives 100.
uint64_t param_number(const MethodCall& call, std::string_view key, uint64_t fallback) {
  const std::string text = call.param(key);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
  return std::stoull(text);
}

// The fields of a photo in Flickr's list answers; the visibility flags are fixed, so every photo
// listed here is public.
Json photo_entry(const Photo& p) {
  return Json{{"id", p.id},         {"owner", p.owner}, {"secret", p.secret},
              {"server", p.server}, {"farm", p.farm},   {"title", p.title},
              {"ispublic", 1},      {"isfriend", 0},    {"isfamily", 0}};
}

// One page of `total` photos in Flickr's list envelope; `photo_at(i)` gives the page's photos.
Json page_envelope(uint64_t total, const MethodCall& call, auto&& photo_at) {
  // A per_page of 0 becomes 1 and 900 becomes 500; a missing or non-numeric value gives 100.
  const uint64_t per_page = std::clamp<uint64_t>(param_number(call, "per_page", 100), 1, 500);
  const uint64_t page = std::max<uint64_t>(param_number(call, "page", 1), 1);
  // Pages round up and are at least 1: 250 photos at 100 per page give 3, and 0 photos give 1
  // rather than 0.
  const uint64_t pages = std::max<uint64_t>((total + per_page - 1) / per_page, 1);
  Json list = Json::array();
  // Positions are absolute over all `total` photos: page 3 of 250 at 100 per page takes 200 to
  // 249, and a page past the end yields an empty list with the same page count.
  for (uint64_t i = (page - 1) * per_page; i < std::min(total, page * per_page); ++i) {
    list.push_back(photo_entry(photo_at(i)));
  }
  // total is text on odd pages and a number on even ones, so a client reading several pages meets
  // both forms.
  return Json{{"page", page},
              {"pages", pages},
              {"perpage", per_page},
              {"total", number_or_text(total, page % 2 == 1)},
              {"photo", std::move(list)}};
}

// One page of `photos` in Flickr's list envelope.
Json page_of(const std::vector<const Photo*>& photos, const MethodCall& call) {
  // The lambda turns an absolute position into the photo it points at; `photos` must outlive the
  // call.
  return page_envelope(photos.size(), call, [&](uint64_t i) -> const Photo& { return *photos[i]; });
}

// Pointers into `data.photos`, in its order, of the photos `keep` accepts; they stay valid only
// while that vector is unchanged.
std::vector<const Photo*> photos_where(const SampleData& data, auto&& keep) {
  std::vector<const Photo*> out;
  for (const auto& p : data.photos) {
    if (keep(p)) out.push_back(&p);
  }
  return out;
}

// Calls without a signed-in caller get an empty nsid.
std::string caller_nsid(const MethodCall& call) {
  return call.caller != nullptr ? call.caller->nsid : std::string();
}

Reply get_photos(MethodCall& call) {
  const Album* album = call.data.album(call.param("photoset_id"));
  if (album == nullptr) return Reply::flickr_fail(1, "Photoset not found");
  // The album's photos that exist, in its order, found once per listing rather than per page.
  const uint64_t per_page = std::clamp<uint64_t>(param_number(call, "per_page", 100), 1, 500);
  const uint64_t page = std::max<uint64_t>(param_number(call, "page", 1), 1);
  // The album's photos are asked of the album_photos store with a first-page flag, this page's
  // offset and its size; page_envelope then indexes the result by absolute position and maps each
  // hit's `in_photos` index to the photo in SampleData.
  const auto hits =
      call.data.album_photos.of(call.data, *album, page == 1, (page - 1) * per_page, per_page);
  Json set = page_envelope(hits->size(), call, [&](uint64_t i) -> const Photo& {
    return call.data.photos[(*hits)[i].in_photos];
  });
  // The generic entries are reshaped for a photoset: isprimary is text, "1" only for the album's
  // primary photo.
  for (auto& entry : set["photo"]) {
    entry.erase("owner");  // photoset listings carry no owner per photo
    entry["isprimary"] = entry["id"] == album->primary ? "1" : "0";
  }
  // An album whose owner is no member still answers, with an empty ownername.
  const Member* owner = call.data.member(album->owner);
  Json out{{"id", album->id},
           {"primary", album->primary},
           {"owner", album->owner},
           {"ownername", owner != nullptr ? owner->username : ""},
           {"title", album->title}};
  // The paging fields and the photo list are merged into the photoset object beside its id, owner
  // and title.
  for (auto& [k, v] : set.items())
    out[k] = std::move(v);
  return Reply::flickr_ok(Json{{"photoset", std::move(out)}});
}

Reply not_in_set(MethodCall& call) {
  const std::string me = caller_nsid(call);
  // The caller's own photos that appear in no album's photo_ids; each photo scans every album's
  // ids. Without a caller `me` is empty, so only photos with an empty owner could match.
  auto photos = photos_where(call.data, [&](const Photo& p) {
    if (p.owner != me) return false;
    return std::none_of(call.data.albums.begin(), call.data.albums.end(), [&](const Album& a) {
      return std::find(a.photo_ids.begin(), a.photo_ids.end(), p.id) != a.photo_ids.end();
    });
  });
  return Reply::flickr_ok(Json{{"photos", page_of(photos, call)}});
}

Reply public_photos(MethodCall& call) {
  const std::string user = call.param("user_id");
  // An unknown user fails with code 2 here, while the favourites method uses code 1 for the same
  // case.
  if (call.data.member(user) == nullptr) return Reply::flickr_fail(2, "Unknown user");
  auto photos = photos_where(call.data, [&](const Photo& p) { return p.owner == user; });
  return Reply::flickr_ok(Json{{"photos", page_of(photos, call)}});
}

// A member's favourites here are the other members' photos.
Reply public_favorites(MethodCall& call) {
  const std::string user = call.param("user_id");
  if (call.data.member(user) == nullptr) return Reply::flickr_fail(1, "User not found");
  // Every photo owned by anyone other than `user`, in SampleData order.
  auto photos = photos_where(call.data, [&](const Photo& p) { return p.owner != user; });
  return Reply::flickr_ok(Json{{"photos", page_of(photos, call)}});
}

Reply photo_info(MethodCall& call) {
  const Photo* p = call.data.photo(call.param("photo_id"));
  if (p == nullptr) return Reply::flickr_fail(1, "Photo not found - " + call.param("photo_id"));
  // With no member record for the owner, the names and location are empty and the icon fields take
  // "0" and 0.
  const Member* owner = call.data.member(p->owner);
  Json owner_json{{"nsid", p->owner},
                  {"username", owner != nullptr ? owner->username : ""},
                  {"realname", owner != nullptr ? owner->realname : ""},
                  {"location", owner != nullptr ? owner->location : ""},
                  {"iconserver", owner != nullptr ? owner->iconserver : "0"},
                  {"iconfarm", owner != nullptr ? owner->iconfarm : 0}};
  // "candownload" is a number in Flickr's answers; the text form is seen too.
  const Json can_download =
      odd(p->id) ? Json(p->can_download ? "1" : "0") : Json(p->can_download ? 1 : 0);
  const std::string page = "https://www.flickr.com/photos/" + p->owner + "/" + p->id + "/";
  // Photos whose id ends in an odd digit give license and candownload as text, others as numbers:
  // licence 4 on "…951" is "4", on "…950" it is 4. Title and description are wrapped in _content
  // objects.
  Json photo{
      {"id", p->id},
      {"secret", p->secret},
      {"server", p->server},
      {"farm", p->farm},
      {"license", number_or_text(static_cast<uint64_t>(p->license), odd(p->id))},
      {"owner", std::move(owner_json)},
      {"title", Json{{"_content", p->title}}},
      {"description", Json{{"_content", p->description}}},
      {"usage",
       Json{{"candownload", can_download}, {"canblog", 0}, {"canprint", 0}, {"canshare", 1}}},
      {"urls", Json{{"url", Json::array({Json{{"type", "photopage"}, {"_content", page}}})}}},
      {"media", p->media}};
  return Reply::flickr_ok(Json{{"photo", std::move(photo)}});
}

std::string label_suffix(std::string_view label) {
  // Flickr's size suffix for each label; the map is built once, on first use.
  static const std::map<std::string_view, std::string_view> kSuffixes{
      {"Square", "s"},    {"Large Square", "q"}, {"Thumbnail", "t"},  {"Small", "m"},
      {"Small 320", "n"}, {"Medium", "z0"},      {"Medium 640", "z"}, {"Medium 800", "c"},
      {"Large", "b"},     {"Large 1600", "h"},   {"Large 2048", "k"}, {"Original", "o"}};
  auto it = kSuffixes.find(label);
  // An unknown label gets the suffix "x", so an address is still produced for it.
  return std::string(it != kSuffixes.end() ? it->second : "x");
}

Reply photo_sizes(MethodCall& call, const BackupOptions& options) {
  const Photo* p = call.data.photo(call.param("photo_id"));
  if (p == nullptr) return Reply::flickr_fail(1, "Photo not found");
  // With no media base the addresses point at the API server, whose /media and /play routes are
  // then installed.
  const std::string base = options.media_base.empty() ? call.server.base_url() : options.media_base;
  const bool video = p->media == "video";
  Json sizes = Json::array();
  // Widths start at 75 and double per label, with height equal to width: the seven default labels
  // give 75, 150, 300, 600, 1200, 2400 and 4800. Only 75 is odd, so only the first width is sent
  // as text.
  int width = 75;
  for (const auto& label : options.photo_labels) {
    // A video's still sizes are always jpg; a photo keeps its own extension.
    const std::string ext = video ? "jpg" : p->ext;
    const std::string source =
        base + MediaHost::media_path(p->id, p->secret, label_suffix(label), ext);
    sizes.push_back(Json{{"label", label},
                         {"width", number_or_text(width, width % 2 == 1)},
                         {"height", width},
                         {"source", source},
                         {"url", "https://www.flickr.com/photos/" + p->owner + "/" + p->id},
                         {"media", "photo"}});
    width *= 2;
  }
  if (video) {
    // Videos add five stream entries after the stills, each 640 wide with the height as the text
    // "360".
    for (std::string_view label :
         {"Video Player", "Site MP4", "Mobile MP4", "HD MP4", "Video Original"}) {
      std::string slug(label);
      // Spaces become dashes: "Site MP4" gives the address base + "/play/Site-MP4/" + id.
      std::replace(slug.begin(), slug.end(), ' ', '-');
      // The player entry alone points at a fixed Flickr address rather than at `base`.
      const std::string source =
          label == "Video Player"
              ? "https://www.flickr.com/apps/video/stewart.swf?photo_id=" + p->id
              : base + "/play/" + slug + "/" + p->id;
      sizes.push_back(Json{{"label", label},
                           {"width", 640},
                           {"height", "360"},
                           {"source", source},
                           {"url", "https://www.flickr.com/photos/" + p->owner + "/" + p->id},
                           {"media", "video"}});
    }
  }
  // candownload follows the photo's flag as a number; each size entry carries "photo" or "video"
  // by its kind.
  return Reply::flickr_ok(Json{{"sizes", Json{{"canblog", 0},
                                              {"canprint", 0},
                                              {"candownload", p->can_download ? 1 : 0},
                                              {"size", std::move(sizes)}}}});
}

// Wraps a method so the gauge counts it as an API request and the latency is spent inside the
// counted span, which makes concurrent calls show as max_api above 1.
MethodHandler measured(std::shared_ptr<LoadGauge> load, std::chrono::milliseconds latency,
                       std::function<Reply(MethodCall&)> body) {
  return [load, latency, body = std::move(body)](MethodCall& call) {
    if (load) load->enter(false);
    // Zero or negative latency skips the sleep.
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
    Reply r = body(call);
    // leave must pair with enter, or the gauge keeps counting the request as in flight.
    if (load) load->leave(false);
    return r;
  };
}

}  // namespace

void LoadGauge::enter(bool is_media) {
  // fetch_add returns the count before this request, so adding 1 gives the count including it.
  const int mine = (is_media ? media : api).fetch_add(1) + 1;
  std::atomic<int>& max_mine = is_media ? max_media : max_api;
  // Raises the maximum only when this count is higher; on a failed exchange `seen` takes the newer
  // maximum and the loop checks again, so concurrent entries never lower it.
  for (int seen = max_mine.load(); mine > seen && !max_mine.compare_exchange_weak(seen, mine);) {
  }
  // The two counters are read one after the other, so `both` is their sum at about this moment,
  // not one snapshot.
  const int both = api.load() + media.load();
  for (int seen = max_total.load(); both > seen && !max_total.compare_exchange_weak(seen, both);) {
  }
  // overlap is only set here and never cleared, so it records whether any entry saw both kinds in
  // flight.
  if (api.load() > 0 && media.load() > 0) overlap = true;
}

// Only the current count drops; the maxima and overlap keep their values.
void LoadGauge::leave(bool is_media) {
  (is_media ? media : api).fetch_sub(1);
}

Json flickr_licenses() {
  // Listed in Flickr's order rather than by id; each id from 0 to 10 appears once.
  static const std::vector<std::pair<int, std::pair<const char*, const char*>>> kLicenses{
      {0, {"All Rights Reserved", ""}},
      {4, {"Attribution License", "https://creativecommons.org/licenses/by/2.0/"}},
      {6, {"Attribution-NoDerivs License", "https://creativecommons.org/licenses/by-nd/2.0/"}},
      {3,
       {"Attribution-NonCommercial-NoDerivs License",
        "https://creativecommons.org/licenses/by-nc-nd/2.0/"}},
      {2, {"Attribution-NonCommercial License", "https://creativecommons.org/licenses/by-nc/2.0/"}},
      {1,
       {"Attribution-NonCommercial-ShareAlike License",
        "https://creativecommons.org/licenses/by-nc-sa/2.0/"}},
      {5, {"Attribution-ShareAlike License", "https://creativecommons.org/licenses/by-sa/2.0/"}},
      {7, {"No known copyright restrictions", "https://www.flickr.com/commons/usage/"}},
      {8, {"United States Government Work", "http://www.usa.gov/copyright.shtml"}},
      {9, {"Public Domain Dedication (CC0)", "https://creativecommons.org/publicdomain/zero/1.0/"}},
      {10, {"Public Domain Mark", "https://creativecommons.org/publicdomain/mark/1.0/"}},
  };
  Json list = Json::array();
  for (const auto& [id, text] : kLicenses) {
    list.push_back(Json{{"id", id}, {"name", text.first}, {"url", text.second}});
  }
  return Json{{"licenses", Json{{"license", std::move(list)}}}};
}

void install_backup_methods(Server& server, BackupOptions options) {
  // Shared so the getSizes handler keeps the options alive after this call returns.
  auto opts = std::make_shared<const BackupOptions>(std::move(options));
  server.on_method("flickr.photosets.getPhotos", get_photos);
  server.on_method("flickr.photos.getNotInSet", not_in_set);
  server.on_method("flickr.people.getPublicPhotos", public_photos);
  server.on_method("flickr.favorites.getPublicList", public_favorites);
  server.on_method("flickr.photos.licenses.getInfo",
                   [](MethodCall&) { return Reply::flickr_ok(flickr_licenses()); });
  // Only getInfo and getSizes go through the gauge and latency; the listings and licences answer
  // at once.
  server.on_method(
      "flickr.photos.getInfo",
      measured(opts->load, opts->latency, [](MethodCall& call) { return photo_info(call); }));
  server.on_method("flickr.photos.getSizes",
                   measured(opts->load, opts->latency,
                            [opts](MethodCall& call) { return photo_sizes(call, *opts); }));
  if (opts->media_base.empty()) {
    // Without a media host the API server serves each photo's own bytes.
    server.on_get(R"(/media/([^_/]+)_[^/]*)", [](const GetCall& call) {
      // The capture is the id before the first underscore of
      // "/media/{id}_{secret}_{suffix}.{ext}"; secret and suffix are not checked, so every size
      // address of a photo returns the same bytes.
      const Photo* p = call.data.photo(call.matches.at(1));
      if (p == nullptr) return Reply::bytes(404, "no such photo", "text/plain");
      // The content type follows the media kind only: video/mp4 for videos, image/jpeg for
      // everything else whatever its extension.
      return Reply::bytes(200, p->bytes, p->media == "video" ? "video/mp4" : "image/jpeg");
    });
    server.on_get(R"(/play/[^/]+/([^/]+))", [](const GetCall& call) {
      const Photo* p = call.data.photo(call.matches.at(1));
      if (p == nullptr) return Reply::bytes(404, "no such video", "text/plain");
      // Redirects to the photo's mp4 under "/media/…", which the route above serves from this same
      // server.
      return Reply::redirect(302, MediaHost::media_path(p->id, p->secret, "video", "mp4"));
    });
  }
}

void install_backup_methods(Server& server) {
  // Default options leave media_base empty, so this form always installs the media routes.
  install_backup_methods(server, BackupOptions{});
}

}  // namespace tw::standin
