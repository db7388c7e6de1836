#include "download/prepare.hpp"

#include <sys/stat.h>

#include "download/credits_csv.hpp"
#include "download/folder_layout.hpp"
#include "download/naming.hpp"
#include "download/progress.hpp"
#include "download/reports.hpp"
#include "download/sanitize.hpp"
#include "download/size_pick.hpp"
#include "download/source_url.hpp"
#include "platform/file_io.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

enum class Found { nothing, empty_file, file, other };

// What a name holds: nothing (the file system gives no metadata for it), an empty regular file
// (what a pulled FAT or exFAT drive leaves of a file being written), a regular file with bytes,
// or anything else (a folder among them). A link counts by what it points to: a dangling one
// holds no photo, and the download's rename replaces it.
Found look_up(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Found::nothing;
  if (!S_ISREG(st.st_mode)) return Found::other;
  return st.st_size == 0 ? Found::empty_file : Found::file;
}

std::string_view stem_of(std::string_view file) {
  const size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? file : file.substr(0, dot);
}

// Whether a file name recorded in a manifest may be taken for a photo's file. The manifest is a
// file anyone may edit, and the run saves a photo only under a plain name inside its album's
// folder: never "", "." or "..", nor a name with a "/" (a path, absolute or not, even one that
// comes back into the folder) or a backslash (which the sanitiser removes). Nor under the name of
// one of the program's own files: a helper or a probe (which the run's sweep removes), the
// manifest, a report or the attribution table (which the run rewrites), a download's ".part"
// (which a download replaces). Nor does any name the run writes hold a control character; a NUL
// would even cut the name short. Letter case is ignored, as a folder may ignore it.
bool may_be_photo_file(std::string_view file) {
  if (file.empty() || file == "." || file == ".." ||
      file.find_first_of("/\\") != std::string_view::npos || holds_control_character(file)) {
    return false;
  }
  const std::string name = ascii_lower(file);
  for (std::string_view prefix :
       {kHelperPrefix, kProbePrefix, kFolderReportPrefix, kRunReportPrefix}) {
    if (name.starts_with(ascii_lower(prefix))) return false;
  }
  return name != kManifestFile && name != kCreditsFile && !name.ends_with(kPartSuffix);
}

// Whether the stem of a recorded name may be a photo's name again: "", "." and ".." are no
// names (what ".mov", "..mov" or "...mov" in an edited manifest leave), and a photo given one
// would be saved under a hidden name that is neither the recorded one nor its own.
bool is_name_stem(std::string_view stem) {
  return !stem.empty() && stem != "." && stem != "..";
}

// The first media file of `base` in the folder that holds a photo.
std::optional<std::string> find_media_file(const fs::path& folder_path, const std::string& base) {
  for (std::string_view ext : kMediaExtensions) {
    std::string file = item_file_name(base, ext);
    // A folder of the name counts as well: the name is not free.
    if (const Found f = look_up(folder_path / file); f == Found::file || f == Found::other)
      return file;
  }
  return std::nullopt;
}

// "0" as text or 0 as a number: the owner does not allow downloads.
bool download_disabled(const Json& info) {
  const Json* v = json_at(info, "/photo/usage/candownload");
  if (v == nullptr) return false;
  if (v->is_string()) return v->get_ref<const std::string&>() == "0";
  if (v->is_number_unsigned()) return v->get<uint64_t>() == 0;
  if (v->is_number_integer()) return v->get<int64_t>() == 0;
  return false;
}

AttributionRow attribution_from(const Json& info, const BackupItem& item,
                                const LicenseNames& names) {
  AttributionRow row;
  row.folder = item.folder;
  const Json* realname = json_at(info, "/photo/owner/realname");
  const Json* username = json_at(info, "/photo/owner/username");
  if (realname != nullptr && realname->is_string() &&
      !realname->get_ref<const std::string&>().empty()) {
    row.author = realname->get<std::string>();
  } else if (username != nullptr && username->is_string()) {
    row.author = username->get<std::string>();
  }
  const uint32_t license_id = json_u32(json_at(info, "/photo/license")).value_or(0);
  if (auto it = names.find(license_id); it != names.end()) {
    row.license = it->second;
  } else {
    row.license = "license " + std::to_string(license_id);
  }
  row.source = json_str(info, "/photo/urls/url/0/_content");
  return row;
}

Json photo_params(const BackupItem& item) {
  Json params = Json::object();
  params["photo_id"] = item.id;
  return params;
}

Result<PrepareResult> fetch_and_name(const BackupItem& item, const NameChoice& choice,
                                     const PrepareContext& ctx) {
  if (choice.on_disk) return AlreadyOnDisk{*choice.on_disk};

  std::optional<AttributionRow> attribution;
  if (ctx.wants_attribution) {
    auto info = call_method(ctx.api, ctx.session, "flickr.photos.getInfo", photo_params(item));
    if (!info) return std::unexpected(info.error());
    if (download_disabled(*info)) return OwnerDisabled{};
    attribution = attribution_from(*info, item, ctx.license_names);
  }

  auto sizes = call_method(ctx.api, ctx.session, "flickr.photos.getSizes", photo_params(item));
  if (!sizes) return std::unexpected(sizes.error());
  const auto picked = pick_size(*sizes, ctx.size);
  if (!picked) return fail("no downloadable size");

  PreparedItem out;
  out.id = item.id;
  out.url = picked->url;
  out.ext = picked->is_video ? "mp4" : photo_extension(picked->url);
  out.folder = item.folder;
  out.folder_path = ctx.dest_dir / item.folder;
  const std::string file = item_file_name(choice.base_name, out.ext);
  out.final_path = out.folder_path / file;
  out.part_path = out.folder_path / part_file_name(file);
  out.version = photo_version(picked->url);
  if (attribution) attribution->file = file;
  out.attribution = std::move(attribution);
  return out;
}

uint64_t slot_of(size_t position, size_t hash) {
  return static_cast<uint64_t>(hash) >> 32 << 32 | static_cast<uint64_t>(position + 1);
}

bool same_hash(uint64_t slot, size_t hash) {
  return slot >> 32 == static_cast<uint64_t>(hash) >> 32;
}

size_t position_in(uint64_t slot) {
  return static_cast<size_t>(slot & 0xFFFFFFFFu) - 1;
}

}  // namespace

std::string NameClaims::Folder::key(std::string_view stem) const {
  return folded ? fold_case(stem) : std::string(stem);
}

bool NameClaims::Recorded::holds(size_t position, std::string_view key) const {
  const std::string_view stem = stem_of(manifest->file(position));
  return folded ? fold_case(stem) == key : stem == key;
}

void NameClaims::Recorded::index(const LoadedManifest& m, bool fold) {
  manifest = &m;
  folded = fold;
  // At most half full, so a probe ends soon.
  size_t size = 16;
  while (size < 2 * m.size())
    size *= 2;
  slots.assign(size, 0);
  const size_t mask = size - 1;
  std::string folded_stem;
  for (size_t i = 0; i < m.size(); ++i) {
    std::string_view key = stem_of(m.file(i));
    if (folded) key = folded_stem = fold_case(key);
    const size_t hash = std::hash<std::string_view>{}(key);
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      if (slots[s] == 0) {
        slots[s] = slot_of(i, hash);
        break;
      }
      // An earlier entry holds it.
      if (same_hash(slots[s], hash) && holds(position_in(slots[s]), key)) break;
    }
  }
}

std::optional<std::string_view> NameClaims::Recorded::owner(std::string_view key) const {
  if (slots.empty()) return std::nullopt;
  const size_t mask = slots.size() - 1;
  const size_t hash = std::hash<std::string_view>{}(key);
  for (size_t s = hash & mask; slots[s] != 0; s = (s + 1) & mask) {
    if (same_hash(slots[s], hash) && holds(position_in(slots[s]), key)) {
      return manifest->id(position_in(slots[s]));
    }
  }
  return std::nullopt;
}

NameClaims::Folder& NameClaims::folder(const std::string& name) {
  auto [it, added] = folders_.try_emplace(name);
  if (added) {
    Folder& f = it->second;
    f.folded = case_folding_.contains(name);
    if (manifests_ != nullptr) {
      if (auto m = manifests_->find(name); m != manifests_->end())
        f.recorded.index(m->second, f.folded);
    }
  }
  return it->second;
}

std::optional<std::string_view> NameClaims::owner(const std::string& name, std::string_view stem) {
  Folder& f = folder(name);
  const std::string key = f.key(stem);
  if (auto r = f.recorded.owner(key)) return r;
  if (auto g = f.given.find(key); g != f.given.end()) return g->second;
  return std::nullopt;
}

void NameClaims::claim(const std::string& name, std::string_view stem, const std::string& id) {
  Folder& f = folder(name);
  std::string key = f.key(stem);
  if (f.recorded.owner(key)) return;
  f.given.emplace(std::move(key), id);
}

NameClaims claims_from_manifests(const Manifests& manifests, std::set<std::string> case_folding) {
  return NameClaims(manifests, std::move(case_folding));
}

NameChoice choose_name(const BackupItem& item, const fs::path& dest_dir, const Manifests& manifests,
                       NameClaims& claims) {
  const fs::path folder_path = dest_dir / item.folder;
  NameChoice choice{item_base_name(item.position, item.title), std::nullopt};
  auto belongs_to_other = [&](std::string_view stem) {
    const auto other = claims.owner(item.folder, stem);
    return other && *other != item.id;
  };
  if (belongs_to_other(choice.base_name)) {
    choice.base_name = item_base_name_with_id(item.position, item.title, item.id);
    // A title that mimics a name with an id, an edited manifest or another id that the cut
    // makes alike may have given that name to another photo too: a count after the id makes one
    // that is this photo's own. The count is never cut, so no two counts give one name, and the
    // search ends once past the names that are taken.
    for (uint64_t n = 2; belongs_to_other(choice.base_name); ++n) {
      choice.base_name = item_base_name_with_id(item.position, item.title, item.id, n);
    }
  }
  choice.on_disk = find_media_file(folder_path, choice.base_name);
  if (!choice.on_disk) {
    if (auto m = manifests.find(item.folder); m != manifests.end()) {
      // The recorded file, unless its name is another photo's (where letter case is ignored, a
      // name of another spelling may be) or one no photo has.
      if (auto file = m->second.file_of(item.id);
          file && may_be_photo_file(*file) && !belongs_to_other(stem_of(*file))) {
        // Only a regular file is a saved photo; a folder or the like under the recorded name
        // is passed over, and the photo is saved under its own name.
        switch (look_up(folder_path / *file)) {
          case Found::file:
            choice.on_disk = std::string(*file);
            break;
          case Found::empty_file:
            if (const std::string_view stem = stem_of(*file); is_name_stem(stem)) {
              choice.base_name = std::string(stem);
            }
            break;
          case Found::other:
          case Found::nothing:
            break;
        }
      }
    }
  }
  claims.claim(item.folder, choice.on_disk ? stem_of(*choice.on_disk) : choice.base_name, item.id);
  return choice;
}

Result<PrepareResult> prepare_item(const BackupItem& item, const NameChoice& choice,
                                   const PrepareContext& ctx) {
  Result<PrepareResult> outcome = fetch_and_name(item, choice, ctx);
  {
    std::lock_guard lock(ctx.event_lock);
    const uint64_t n = ctx.prepared_counter.fetch_add(1) + 1;
    Progress p;
    p.completed = ctx.done_counter.load();
    p.total = ctx.total;
    p.blocked = ctx.blocked;
    p.preparing = true;
    p.prepared = n;
    emit_progress(ctx.app, p);
  }
  return outcome;
}

}  // namespace tw
