/*
 * Each command loads the settings afresh, changes one field, saves the whole record and answers
 * the new state. put_first keeps each list newest first, with no two entries the same under its
 * test, cut to its limit.
 */
#include "lib/recent_commands.hpp"

#include <algorithm>

#include "lib/local_store.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

// Removes the entries equal to the new one by `same`, inserts it first and keeps `kept`.
template <typename T, typename Same>
void put_first(std::vector<T>& list, T entry, size_t kept, Same same) {
  // Example with kept 3: [A,B,C] plus B gives [A,C], then [B,A,C]. [A,B,C] plus D gives [D,A,B,C],
  // which is cut to [D,A,B].
  std::erase_if(list, [&](const T& e) { return same(e, entry); });
  list.insert(list.begin(), std::move(entry));
  if (list.size() > kept) list.resize(kept);
}

}  // namespace

Json get_last_dir(const AppHandle& app) {
  auto dir = load_settings(app).last_download_dir;
  return dir ? Json(*dir) : Json(nullptr);
}

Result<Json> set_last_dir(const AppHandle& app, const std::string& dir) {
  Settings s = load_settings(app);
  s.last_download_dir = dir;
  if (auto r = save_settings(app, s); !r) return fail(r.error());
  return Json(nullptr);
}

Json get_recent_users(const AppHandle& app) {
  return recent_users_to_json(load_settings(app).recent_users);
}

Result<Json> add_recent_user(const AppHandle& app, const RecentUser& user) {
  Settings s = load_settings(app);
  // Members are matched by nsid only, so a newer name for the same nsid replaces the old entry.
  put_first(s.recent_users, user, kRecentUsersKept,
            [](const RecentUser& a, const RecentUser& b) { return a.nsid == b.nsid; });
  if (auto r = save_settings(app, s); !r) return fail(r.error());
  return recent_users_to_json(s.recent_users);
}

Json get_recent_searches(const AppHandle& app) {
  return Json(load_settings(app).recent_searches);
}

Result<Json> add_recent_search(const AppHandle& app, const std::string& query) {
  std::string text = trim_white_space(query);
  Settings s = load_settings(app);
  // A query that is blank after trimming answers the stored list without saving it.
  if (text.empty()) return Json(s.recent_searches);
  put_first(s.recent_searches, std::move(text), kRecentSearchesKept,
            [](const std::string& a, const std::string& b) { return a == b; });
  if (auto r = save_settings(app, s); !r) return fail(r.error());
  return Json(s.recent_searches);
}

}  // namespace tw
