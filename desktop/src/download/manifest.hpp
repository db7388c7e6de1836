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
#include "platform/large_buffer.hpp"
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

// A manifest as a run loaded it, read-only: its entries in id order, each seen as its id and
// file name. When the text is in manifest_text's layout and none of its strings holds an escape,
// the entries are places in the text as it was read, which is kept, and no entry is copied. Any
// other text is parsed, and its ids and file names are kept in one piece: a hand-edited or
// foreign file, and also one this program wrote where an id, a file name, a version or a run
// time holds a '"', a backslash or a control character, which are written escaped.
class LoadedManifest {
 public:
  LoadedManifest() = default;  // no photos
  explicit LoadedManifest(Manifest m);
  // What load_manifest reads from `text`, a file's whole text.
  static LoadedManifest from_text(LargeBuffer text);

  size_t size() const { return refs_.size(); }
  std::string_view id(size_t i) const { return {base() + refs_[i].id_at, refs_[i].id_size}; }
  std::string_view file(size_t i) const { return {base() + refs_[i].file_at, refs_[i].file_size}; }
  // The file recorded for `id`.
  std::optional<std::string_view> file_of(std::string_view id) const;
  bool contains(std::string_view id) const { return file_of(id).has_value(); }
  // The text read, when the entries are places in it.
  std::optional<std::string_view> text() const;
  // The whole manifest, versions and run times included; what is left is empty.
  Manifest manifest() &&;

 private:
  friend class ManifestSplice;
  // Where an entry's id and file name stand in the text or in `names_`. Small, as a big folder
  // has tens of thousands.
  struct Ref {
    uint32_t id_at = 0;
    uint32_t id_size = 0;
    uint32_t file_at = 0;
    uint32_t file_size = 0;
  };
  using Refs = std::vector<Ref, LargeAllocator<Ref>>;
  const char* base() const { return from_text_ ? text_.data() : names_.data(); }
  size_t lower_bound(std::string_view id) const;
  Manifest parsed_{};
  std::string names_{};
  LargeBuffer text_{};
  bool from_text_ = false;
  Refs refs_{};
};

// The manifests a run loaded at its start, by folder name. The save at the run's end reads each
// file afresh; where it finds the very text loaded, it takes the manifest loaded from it.
struct LoadedManifests {
  std::map<std::string, LoadedManifest> manifests{};

  // Loads the manifest of `folder_name` inside `dest_dir`, unless it is loaded already.
  void load(const std::filesystem::path& dest_dir, const std::string& folder_name);
};

// For every folder with additions: reads its manifest afresh, sets schemaVersion 1, puts each
// addition in (replacing an entry of the same id whole) with `at`, and replaces the file with
// the new text. A folder that cannot be written is left as it was. `loaded` is what the run loaded
// at its start, given up to the save.
void save_manifests(const std::filesystem::path& dest_dir, std::string_view at,
                    const ManifestAdditions& additions, LoadedManifests loaded = {});

}  // namespace tw
