// The settings file "settings.json" in the application data folder: the last destination folder,
// the recent members and the recent searches.
//
// Every operation goes to the disk; nothing is cached. Updates are read-change-write sequences
// made by the synchronous commands on the main thread, one at a time, so no lock is taken.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flickr/recent_user.hpp"
#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

inline constexpr std::string_view kSettingsFileName = "settings.json";

struct Settings {
  std::optional<std::string> last_download_dir;
  std::vector<RecentUser> recent_users;      // newest first
  std::vector<std::string> recent_searches;  // newest first
  bool operator==(const Settings&) const = default;
};

// An object (or the array of the three values); missing fields take their defaults, the two
// lists must be arrays (null fails) and one bad element fails the whole record.
Result<Settings> settings_from_json(const Json& value);
// {"last_download_dir", "recent_users", "recent_searches"}, always all three.
Json settings_to_json(const Settings& settings);

// The path of "settings.json"; nothing is created.
Result<std::filesystem::path> settings_path(const AppHandle& app);

// The stored settings, or the default on any failure. Never fails.
Settings load_settings(const AppHandle& app);

// Writes the settings pretty-printed straight over "settings.json"; the data folder is created
// first when it is missing.
// "unknown path" or the operating system's error text on failure.
Status save_settings(const AppHandle& app, const Settings& settings);

}  // namespace tw
