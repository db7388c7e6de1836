/*
 * Reads and writes RecentUser as JSON. read_recent_user checks the three required text fields
 * through read_record, recent_user_from_json wraps that as a Result, and the writers emit the
 * fields in a fixed order.
 */
#include "flickr/recent_user.hpp"

#include <array>

namespace tw {

Status read_recent_user(const Json& value, RecentUser& out) {
  RecentUser user;
  const std::array<FieldSpec, 3> fields{{
      {"nsid", true, [&](const Json& v) { return read_string(v, user.nsid); }},
      {"username", true, [&](const Json& v) { return read_string(v, user.username); }},
      {"realname", true, [&](const Json& v) { return read_string(v, user.realname); }},
  }};
  // The fields go into a local copy, so `out` is left as it was when any field is missing or not a
  // text.
  if (auto r = read_record(value, "RecentUser", fields); !r) return r;
  out = std::move(user);
  return {};
}

Result<RecentUser> recent_user_from_json(const Json& value) {
  RecentUser user;
  if (auto r = read_recent_user(value, user); !r) return fail(r.error());
  return user;
}

Json recent_user_to_json(const RecentUser& user) {
  Json j = Json::object();
  j["nsid"] = user.nsid;
  j["username"] = user.username;
  j["realname"] = user.realname;
  return j;
}

Json recent_users_to_json(const std::vector<RecentUser>& users) {
  Json list = Json::array();
  for (const auto& u : users)
    list.push_back(recent_user_to_json(u));
  return list;
}

}  // namespace tw
