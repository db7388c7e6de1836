/*
 * Turns what a user typed into a Flickr member and builds the signed-in member's icon address.
 * Each entry point first copies the session through signed_in_session, then calls Flickr methods
 * through call_method with that copy. resolve_user picks an address lookup or a user-name lookup,
 * falls back from the name to the photo-page address, and then asks flickr.people.getInfo for the
 * names. get_avatar reads the icon server and farm from the same getInfo answer, and the two JSON
 * functions shape the results for the page.
 */
#include "flickr/member_lookup.hpp"

#include "build_settings.hpp"
#include "flickr/signed_in.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

// The icon server as text: a JSON text unchanged, a non-negative integer in decimal.
std::optional<std::string> icon_server(const Json* value) {
  // Only a text or a non-negative integer names a server. A negative number, a float, a boolean or
  // anything else gives none, and get_avatar then reports no icon.
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number_unsigned()) return std::to_string(value->get<uint64_t>());
  if (value->is_number_integer() && value->get<int64_t>() >= 0) {
    return std::to_string(value->get<int64_t>());
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> lookup_user_by_url(const ApiClient& client, const Session& session,
                                       const std::string& url) {
  auto answer = call_method(client, session, "flickr.urls.lookupUser", Json{{"url", url}});
  if (!answer) return fail(answer.error());
  const Json* id = json_at(*answer, "/user/id");
  if (id == nullptr || !id->is_string()) return fail("Couldn't resolve that Flickr URL");
  return id->get<std::string>();
}

Result<std::string> find_user_by_username(const ApiClient& client, const Session& session,
                                          const std::string& username) {
  auto answer =
      call_method(client, session, "flickr.people.findByUsername", Json{{"username", username}});
  if (!answer) return fail(answer.error());
  const Json* nsid = json_at(*answer, "/user/nsid");
  if (nsid == nullptr || !nsid->is_string()) return fail("no member with that user name");
  return nsid->get<std::string>();
}

Result<RecentUser> resolve_user(const AppHandle&, AppState& state, const std::string& input) {
  auto session = signed_in_session(*state.session);
  if (!session) return fail(session.error());
  const std::string text = trim_white_space(input);
  if (text.empty()) return fail("Enter a Flickr URL or username");

  // A placeholder: every branch below assigns nsid or returns, so this empty failure never leaves
  // the function.
  Result<std::string> nsid = fail("");
  // A plain substring test: any input holding the domain, wherever it appears, is treated as an
  // address.
  if (text.find(build::kFlickrDomain) != std::string::npos) {
    nsid = lookup_user_by_url(state.api, *session, text);
    if (!nsid) return fail(nsid.error());
  } else {
    nsid = find_user_by_username(state.api, *session, text);
    if (!nsid) {
      // Some members are found only by the name in their photo-page address.
      const std::string page = std::string(build::kFlickrWebHost) + "/photos/" + text + "/";
      nsid = lookup_user_by_url(state.api, *session, page);
      if (!nsid) return fail("No Flickr user with that username or URL");
    }
  }

  auto info = call_method(state.api, *session, "flickr.people.getInfo", Json{{"user_id", *nsid}});
  if (!info) return fail(info.error());
  return RecentUser{*nsid, json_str(*info, "/person/username/_content"),
                    json_str(*info, "/person/realname/_content")};
}

Json recent_user_response(const RecentUser& user) {
  return recent_user_to_json(user);
}

Result<std::optional<std::string>> get_avatar(const AppHandle&, AppState& state) {
  auto session = signed_in_session(*state.session);
  if (!session) return fail(session.error());
  auto info = call_method(state.api, *session, "flickr.people.getInfo",
                          Json{{"user_id", session->user_nsid}});
  if (!info) return fail(info.error());
  const auto server = icon_server(json_at(*info, "/person/iconserver"));
  // An empty server or "0" counts as no icon of their own. With iconserver 1234 and iconfarm 5 the
  // address is {scheme}://farm5.{icon domain}/1234/buddyicons/{nsid}.jpg, and a missing farm gives
  // farm0.
  if (!server || server->empty() || *server == "0") return std::optional<std::string>();
  const uint32_t farm = json_u32(json_at(*info, "/person/iconfarm")).value_or(0);
  return std::optional<std::string>(std::string(build::kFlickrIconScheme) + "://farm" +
                                    std::to_string(farm) + "." + build::kFlickrIconDomain + "/" +
                                    *server + "/buddyicons/" + session->user_nsid + ".jpg");
}

Json avatar_to_json(const std::optional<std::string>& address) {
  return address ? Json(*address) : Json(nullptr);
}

}  // namespace tw
