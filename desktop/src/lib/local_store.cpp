/*
 * Converts the Settings record to and from JSON and reads or writes it as "settings.json" through
 * the handle's data folder. Loading falls back to default Settings on any failure, so a missing or
 * unreadable file reads as empty. Saving replaces the whole file with the pretty-printed record.
 */
#include "lib/local_store.hpp"

#include <array>

#include "platform/file_io.hpp"

namespace tw {

Result<Settings> settings_from_json(const Json& value) {
  Settings s;
  // The lambdas write each field straight into `s`, and read_record calls only those whose keys
  // are present.
  const std::array<FieldSpec, 3> fields{{
      {"last_download_dir", false,
       [&](const Json& v) { return read_opt_string(v, s.last_download_dir); }},
      {"recent_users", false,
       [&](const Json& v) { return read_list<RecentUser>(v, s.recent_users, read_recent_user); }},
      {"recent_searches", false,
       [&](const Json& v) { return read_string_list(v, s.recent_searches); }},
  }};
  if (auto r = read_record(value, "Settings", fields); !r) return fail(r.error());
  return s;
}

Json settings_to_json(const Settings& settings) {
  Json j = Json::object();
  // An unset folder is written as null rather than left out, so every saved file holds all three
  // keys.
  j["last_download_dir"] =
      settings.last_download_dir ? Json(*settings.last_download_dir) : Json(nullptr);
  j["recent_users"] = recent_users_to_json(settings.recent_users);
  j["recent_searches"] = Json(settings.recent_searches);
  return j;
}

Result<std::filesystem::path> settings_path(const AppHandle& app) {
  return app.data_dir.file(kSettingsFileName);
}

Settings load_settings(const AppHandle& app) {
  auto path = settings_path(app);
  if (!path) return {};
  // A file that cannot be read or parsed gives defaults; the next save then overwrites it.
  return read_json_file(*path, settings_from_json).value_or(Settings{});
}

Status save_settings(const AppHandle& app, const Settings& settings) {
  auto path = app.data_dir.file_to_write(kSettingsFileName);
  if (!path) return fail(path.error());
  return write_whole_file(*path, dump_pretty(settings_to_json(settings)));
}

}  // namespace tw
