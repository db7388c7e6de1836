// ".tarnwick-manifest.json": which photos a folder holds, under which file name, in which
// version and from which run. A record for later runs, never a lock: nothing fails when it is
// missing, unreadable or unwritable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

inline constexpr std::string_view kManifestFile = ".tarnwick-manifest.json";

struct ManifestEntry {
  std::string file{};                    // name inside the folder
  std::optional<std::string> version{};  // left out of the file when none
  std::string at{};                      // started_at of the run that saved it, or ""
  bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
  uint32_t schema_version = 1;
  std::map<std::string, ManifestEntry> photos{};  // photo id to entry; written in id byte order
  bool operator==(const Manifest&) const = default;
};

// One download of a run, to be merged into its folder's manifest.
struct ManifestAddition {
  std::string photo_id{};
  std::string file{};
  std::optional<std::string> version{};
  bool operator==(const ManifestAddition&) const = default;
};

// Folder name to that folder's downloads, in the order they finished.
using ManifestAdditions = std::map<std::string, std::vector<ManifestAddition>>;

// Strict reading of the file's text (object or positional form); the reader's message on a fault.
Result<Manifest> parse_manifest(std::string_view text);

// The file's text: two-space pretty JSON, schemaVersion first, no line end after the last brace.
std::string manifest_text(const Manifest& m);

// The manifest in `folder`; the default (schemaVersion 1, no photos) on any problem.
Manifest load_manifest(const std::filesystem::path& folder);

// The manifests a run loaded at its start, by folder name, with the text of each file that could
// be read: the save at the run's end reads every file afresh, and where it finds the same text
// it takes the manifest loaded from it rather than parsing the text again.
struct LoadedManifests {
  std::map<std::string, Manifest> manifests{};
  std::map<std::string, std::string> texts{};

  // Loads the manifest of `folder_name` inside `dest_dir`, unless it is loaded already.
  void load(const std::filesystem::path& dest_dir, const std::string& folder_name);
};

// For every folder with additions: reads its manifest afresh, sets schemaVersion 1, puts each
// addition in (replacing an entry of the same id whole) with `at`, and writes the file in place.
// A folder that cannot be written is left as it was. `loaded` is what the run loaded at its
// start, given up to the save.
void save_manifests(const std::filesystem::path& dest_dir, std::string_view at,
                    const ManifestAdditions& additions, LoadedManifests loaded = {});

}  // namespace tw
