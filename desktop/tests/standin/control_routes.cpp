/*
 * Builds the end-to-end test world and registers the routes a suite uses to steer it. e2e_world
 * extends the small SampleData with a member, albums and photos whose names carry markup and path
 * tricks. install_control_routes gives every photo a generated file on the media host, installs
 * the backup methods pointing at that host, and shares one Holds between the API server and the
 * media host. The /__control/ GET routes then script API answers, media faults, holds and update
 * offers, and read back counts and paths, while /__control/clear undoes scripts, faults and holds.
 */
#include "standin/control_routes.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>
#include <vector>

namespace tw::standin {
namespace {

// Server and secret derive from the id's tail: "50000000951" gives server "60951" and secret
// "e2e00951". The id needs at least five characters with digits in its last three.
Photo photo_of(std::string id, std::string owner, std::string title, int license) {
  Photo p;
  p.id = std::move(id);
  p.owner = std::move(owner);
  p.title = std::move(title);
  p.server = std::to_string(60000 + std::stoi(p.id.substr(p.id.size() - 3)));
  p.secret = "e2e" + p.id.substr(p.id.size() - 5);
  p.license = license;
  return p;
}

// The whole parameter must be an unsigned decimal; empty, signed ("-1"), partial ("12ms") or
// overflowing texts give `fallback`.
uint64_t number(const GetCall& call, std::string_view key, uint64_t fallback) {
  const std::string text = call.request.query_param(key);
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

// The answer of every control route that only changes state.
Reply done() {
  return Reply::json(Json{{"ok", true}});
}

}  // namespace

SampleData e2e_world() {
  SampleData d = SampleData::small();
  // The first sample member owns the odd-named album and its photos.
  const std::string ada = d.members.at(0).nsid;
  // A member whose names are markup: the page must show them as text.
  d.members.push_back(Member{"55555555@N05", "<b>mallory</b>", "<img src=x onerror=alert(1)>",
                             "<i>Nowhere</i>", "0", 0, "flickr-token-mallory",
                             "flickr-secret-mallory"});
  // Titles that try to leave the folder, name devices or exceed a file name's length.
  const std::vector<std::string> titles{
      "../../escape", "a/b\\c", "CON", "<script>alert(1)</script>", std::string(300, 'x'), ".."};
  // The primary is filled in after the photos are added, as the first of them.
  Album odd{"72157600000000009", ada, "../Odd <b>names</b>", "", "", {}};
  for (size_t i = 0; i < titles.size(); ++i) {
    // Ids 50000000900 to 50000000905, one per title, all with licence 0.
    Photo p = photo_of("5000000090" + std::to_string(i), ada, titles[i], 0);
    odd.photo_ids.push_back(p.id);
    d.photos.push_back(std::move(p));
  }
  odd.primary = odd.photo_ids.front();
  d.albums.push_back(std::move(odd));
  // The markup member's own photo, licence 4, alone in a second album where it is also the
  // primary.
  Photo shown = photo_of("50000000951", "55555555@N05", "<b>loud</b> & proud", 4);
  d.photos.push_back(shown);
  d.albums.push_back(
      Album{"72157600000000010", "55555555@N05", "<u>Mallory's</u> set", "", shown.id, {shown.id}});
  return d;
}

MediaFile e2e_media(const Photo& photo) {
  // Sizes differ per photo so a file swapped for another shows in a comparison.
  uint64_t extra = 0;
  // A base-31 sum over the id's characters; overflow wraps, as unsigned arithmetic does.
  for (unsigned char c : photo.id)
    extra = extra * 31 + c;
  // Files are 24 KiB plus 0 to 8191 bytes, so 24576 to 32767 bytes in all.
  return MediaFile::jpeg(24 * 1024 + extra % 8192);
}

// `media` is captured by reference in several routes, so it must outlive the server's handling of
// them.
void install_control_routes(Server& server, MediaHost& media) {
  // Only photos present now get files; photos added to the data later have none.
  for (const Photo& p : server.data().photos)
    media.add(p.id, e2e_media(p));
  install_backup_methods(server, BackupOptions{.media_base = media.base_url()});
  // One Holds for both servers, so a key held through /__control/hold pauses whatever waits at it
  // on either side.
  auto holds = std::make_shared<Holds>();
  server.hold_with(holds);
  media.hold_with(holds);

  // The offered update and its lock, shared by the latest.json and update routes.
  auto update = std::make_shared<std::pair<std::mutex, std::optional<Json>>>();
  server.on_get(R"(/app/[^/]+/latest\.json)", [update](const GetCall& call) {
    std::lock_guard guard(update->first);
    // Until an update is offered, the running version is the latest.
    if (!update->second) {
      return Reply::json(Json{{"version", "0.0.1"},
                              {"url", call.server.base_url() + "/downloads/none"},
                              {"signature", "none"}});
    }
    // Once offered, the update stays; /__control/clear does not reset it.
    return Reply::json(*update->second);
  });
  server.on_get(R"(/__control/update)", [update](const GetCall& call) {
    std::lock_guard guard(update->first);
    // Version and notes come straight from the query; the download address points at this server.
    update->second =
        Json{{"version", call.request.query_param("version")},
             {"notes", call.request.query_param("notes")},
             {"pub_date", "2026-07-01T00:00:00Z"},
             {"url", call.server.base_url() + "/downloads/tarnwick.tar.gz"},
             {"signature", "dW50cnVzdGVkIGNvbW1lbnQ6IG5vdCBhIHJlYWwgc2lnbmF0dXJlCg=="}};
    return done();
  });

  server.on_get(R"(/__control/media_fault)", [&media](const GetCall& call) {
    MediaFault f;
    f.status = static_cast<int>(number(call, "status", 0));
    // cut_after is set only when the parameter is present, so "cut=0" cuts after 0 bytes while no
    // cut leaves the body whole.
    if (!call.request.query_param("cut").empty()) f.cut_after = number(call, "cut", 0);
    f.delay = std::chrono::milliseconds(number(call, "delay_ms", 0));
    f.trickle = static_cast<size_t>(number(call, "trickle", 0));
    f.pause = std::chrono::milliseconds(number(call, "pause_ms", 0));
    f.hold = call.request.query_param("hold");
    // times defaults to 1, and the host consumes one fault per request.
    media.fault(call.request.query_param("photo"), f, static_cast<int>(number(call, "times", 1)));
    return done();
  });
  server.on_get(R"(/__control/media_delay)", [&media](const GetCall& call) {
    const auto delay = std::chrono::milliseconds(number(call, "ms", 0));
    // Fifty delayed answers for each photo in SampleData, consumed one per request.
    for (const Photo& p : call.data.photos)
      media.fault(p.id, MediaFault{.delay = delay}, 50);
    return done();
  });
  server.on_get(R"(/__control/hold)", [holds](const GetCall& call) {
    holds->hold(call.request.query_param("key"));
    return done();
  });
  server.on_get(R"(/__control/held)", [holds](const GetCall& call) {
    return Reply::json(Json{{"count", holds->arrived(call.request.query_param("key"))}});
  });
  server.on_get(R"(/__control/release)", [holds](const GetCall& call) {
    holds->release(call.request.query_param("key"));
    return done();
  });
  server.on_get(R"(/__control/ran_out)", [holds](const GetCall&) {
    const std::vector<std::string> keys = holds->ran_out();
    return Reply::json(Json{{"count", keys.size()}, {"keys", keys}});
  });
  server.on_get(R"(/__control/script)", [](const GetCall& call) {
    // status defaults to 500 and times to 1.
    const int status = static_cast<int>(number(call, "status", 500));
    const int times = static_cast<int>(number(call, "times", 1));
    // A delay and no status: the call is held that long, then answered as usual.
    if (call.request.query_param("status").empty() &&
        !call.request.query_param("delay_ms").empty()) {
      call.server.script(
          call.request.query_param("key"),
          Reply::pass().after(std::chrono::milliseconds(number(call, "delay_ms", 0))), times);
      return done();
    }
    // A 429 with retry_after becomes a rate-limit answer carrying that number; any other status is
    // a plain error with the given text.
    Reply reply = status == 429 && !call.request.query_param("retry_after").empty()
                      ? Reply::rate_limited(Json(number(call, "retry_after", 1)))
                      : Reply::error(status, call.request.query_param("error"));
    call.server.script(call.request.query_param("key"), reply, times);
    return done();
  });
  server.on_get(R"(/__control/reauth)", [](const GetCall& call) {
    call.server.script(call.request.query_param("key"), Reply::reauth_required(),
                       static_cast<int>(number(call, "times", 1)));
    return done();
  });
  // A fresh bearer pair for a member, as a signed-in session left from an earlier launch.
  server.on_get(R"(/__control/grant)", [](const GetCall& call) {
    const Grant g = call.server.grant_for(call.request.query_param("nsid"));
    return Reply::json(grant_json(g));
  });
  server.on_get(R"(/__control/count)", [](const GetCall& call) {
    return Reply::json(Json{{"count", call.server.count(call.request.query_param("key"))}});
  });
  // The path of every request so far but the control routes', oldest first.
  server.on_get(R"(/__control/paths)", [](const GetCall& call) {
    Json paths = Json::array();
    for (const RecordedRequest& r : call.server.requests()) {
      if (!r.path.starts_with("/__control/")) paths.push_back(r.path);
    }
    return Reply::json(paths);
  });
  server.on_get(R"(/__control/media_count)", [&media](const GetCall& call) {
    // Counts the media host's requests for that photo id.
    return Reply::json(
        Json{{"count", media.requests_for(call.request.query_param("photo")).size()}});
  });
  // Undoes scripts, media faults and holds, but leaves the offered update in place.
  server.on_get(R"(/__control/clear)", [&media, holds](const GetCall& call) {
    call.server.clear_scripts();
    media.clear_faults();
    holds->release_all();
    return done();
  });
}

}  // namespace tw::standin
