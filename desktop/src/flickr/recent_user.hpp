// A Flickr member as looked up and remembered: the answer of the member lookup and an entry of
// the recent members list in the settings file.
#pragma once

#include <string>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

struct RecentUser {
  std::string nsid;  // identifies the entry; the recent list removes duplicates by it
  std::string username;
  std::string realname;  // may be empty
  bool operator==(const RecentUser&) const = default;
};

// An object with the three text fields, or an array of exactly three texts; null or a missing
// field fails. Used for the stored entries and for the page's argument alike.
Result<RecentUser> recent_user_from_json(const Json& value);
Status read_recent_user(const Json& value, RecentUser& out);

// {"nsid", "username", "realname"} in this order.
Json recent_user_to_json(const RecentUser& user);
Json recent_users_to_json(const std::vector<RecentUser>& users);

}  // namespace tw
