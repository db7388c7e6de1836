/*
 * Copies the session out of its cell and converts it to and from the compact JSON text kept in
 * secret storage, and gives the three-field LoginUser view of it.
 */
#include "flickr/session.hpp"

#include <array>

namespace tw {

std::optional<Session> clone_session(SessionCell& cell) {
  // The copy is made while the lock is held, so the caller works on its own Session after the lock
  // is released.
  std::lock_guard guard(cell.lock);
  return cell.value;
}

LoginUser login_user_from_session(const Session& s) {
  return LoginUser{s.user_nsid, s.username, s.fullname};
}

Json login_user_to_json(const LoginUser& u) {
  Json j = Json::object();
  j["user_nsid"] = u.user_nsid;
  j["username"] = u.username;
  j["fullname"] = u.fullname;
  return j;
}

std::string session_to_json_text(const Session& s) {
  Json j = Json::object();
  j["token"] = s.token;
  j["token_secret"] = s.token_secret;
  j["user_nsid"] = s.user_nsid;
  j["username"] = s.username;
  j["fullname"] = s.fullname;
  j["access_token"] = s.access_token;
  j["refresh_token"] = s.refresh_token;
  return dump_compact(j);
}

Result<Session> session_from_json_text(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return fail(parsed.error());
  Session s;
  // Each call yields a reader bound to one field of `s`. `s` outlives the field table, so the
  // references stay valid.
  auto str = [](std::string& out) {
    return [&out](const Json& v) { return read_string(v, out); };
  };
  const std::array<FieldSpec, 7> fields{{
      {"token", true, str(s.token)},
      {"token_secret", true, str(s.token_secret)},
      {"user_nsid", true, str(s.user_nsid)},
      {"username", true, str(s.username)},
      {"fullname", true, str(s.fullname)},
      {"access_token", false, str(s.access_token)},
      {"refresh_token", false, str(s.refresh_token)},
  }};
  // Arrays are refused here. An absent optional token keeps the empty string that Session starts
  // with.
  if (auto r = read_record(*parsed, "Session", fields, /*allow_array=*/false); !r) {
    return fail(r.error());
  }
  return s;
}

}  // namespace tw
