// The accepted terms: "consent.json" in the application data folder.
//
// Read by the terms commands and by the sign-in (on a worker thread); written only by the terms
// acceptance, through "consent.json.tmp" and a rename, so a reader never sees a partial file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

inline constexpr std::string_view kConsentFileName = "consent.json";
inline constexpr std::string_view kConsentTempFileName = "consent.json.tmp";

struct Consent {
  std::optional<std::string> tos_version;  // the version text of the accepted terms
  std::optional<uint64_t> accepted_at;     // whole seconds since 1970-01-01 00:00:00 UTC
  bool operator==(const Consent&) const = default;
};

// An object (or the array of the two values); each field a string / unsigned integer or null.
Result<Consent> consent_from_json(const Json& value);
// {"tos_version", "accepted_at"}, null for an absent one.
Json consent_to_json(const Consent& consent);

// The path of "consent.json"; nothing is created.
Result<std::filesystem::path> consent_path(const AppHandle& app);

// The stored consent, or the default (neither field) on any failure. Never fails.
Consent load_consent(const AppHandle& app);

// Writes "consent.json.tmp" pretty-printed, then renames it over "consent.json"; the data folder
// is created first when it is missing.
// "unknown path" or the operating system's error text on failure.
Status save_consent(const AppHandle& app, const Consent& consent);

}  // namespace tw
