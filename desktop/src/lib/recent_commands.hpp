// The commands behind the page's remembered choices: the last destination folder, the recent
// members (at most 3 kept) and the recent searches (at most 6 kept), all in "settings.json".
//
// Synchronous; they run on the main thread one at a time. Each reads the file afresh; the
// reading commands never fail, the others fail with the save's error text.
#pragma once

#include <cstddef>
#include <string>

#include "flickr/recent_user.hpp"
#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

inline constexpr size_t kRecentUsersKept = 3;
inline constexpr size_t kRecentSearchesKept = 6;

// The stored folder text, or null.
Json get_last_dir(const AppHandle& app);
// Stores `dir` unchanged (an empty text stays an empty text); null on success.
Result<Json> set_last_dir(const AppHandle& app, const std::string& dir);

// The stored list as it stands, no cut to the limit.
Json get_recent_users(const AppHandle& app);
// Puts `user` first, removing every entry with its nsid, keeps 3; the new list. The shell reads
// the page's argument with recent_user_from_json and reports its error as an argument error.
Result<Json> add_recent_user(const AppHandle& app, const RecentUser& user);

// The stored list as it stands, no cut to the limit.
Json get_recent_searches(const AppHandle& app);
// Trims `query` of Unicode white space, puts it first, removing equal entries, keeps 6; the new
// list. A blank query changes and writes nothing and answers the stored list.
Result<Json> add_recent_search(const AppHandle& app, const std::string& query);

}  // namespace tw
