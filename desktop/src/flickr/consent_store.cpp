/*
 * Converts the consent record to and from JSON and keeps it in the data folder. Loading falls back
 * to the default on any failure. Saving writes a temporary file and then renames it over the real
 * one.
 */
#include "flickr/consent_store.hpp"

#include <array>
#include <cstdio>

#include "platform/file_io.hpp"
#include "platform/os_error.hpp"

namespace tw {

Result<Consent> consent_from_json(const Json& value) {
  Consent c;
  const std::array<FieldSpec, 2> fields{{
      {"tos_version", false, [&](const Json& v) { return read_opt_string(v, c.tos_version); }},
      {"accepted_at", false, [&](const Json& v) { return read_opt_u64(v, c.accepted_at); }},
  }};
  if (auto r = read_record(value, "Consent", fields); !r) return fail(r.error());
  return c;
}

Json consent_to_json(const Consent& consent) {
  Json j = Json::object();
  j["tos_version"] = consent.tos_version ? Json(*consent.tos_version) : Json(nullptr);
  j["accepted_at"] = consent.accepted_at ? Json(*consent.accepted_at) : Json(nullptr);
  return j;
}

Result<std::filesystem::path> consent_path(const AppHandle& app) {
  return app.data_dir.file(kConsentFileName);
}

Consent load_consent(const AppHandle& app) {
  auto path = consent_path(app);
  if (!path) return {};
  // A missing, unreadable or malformed file all give the default, so callers cannot tell these
  // cases apart.
  return read_json_file(*path, consent_from_json).value_or(Consent{});
}

Status save_consent(const AppHandle& app, const Consent& consent) {
  auto path = app.data_dir.file_to_write(kConsentFileName);
  if (!path) return fail(path.error());
  // The sign-in reads this file on another thread: it must only ever see a whole one.
  const auto temp = path->parent_path() / kConsentTempFileName;
  if (auto r = write_whole_file(temp, dump_pretty(consent_to_json(consent))); !r) return r;
  // A failed rename leaves the temporary file in place and the old "consent.json" untouched.
  if (std::rename(temp.c_str(), path->c_str()) != 0) return fail(last_os_error_text());
  return {};
}

}  // namespace tw
