#include "download/prepare.hpp"

#include <sys/stat.h>

#include "download/naming.hpp"
#include "download/progress.hpp"
#include "download/size_pick.hpp"
#include "download/source_url.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

// A name that the file system can give metadata for, a file or a folder. A link counts by what
// it points to: a dangling one holds no photo, and the download's rename replaces it.
bool name_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string_view stem_of(std::string_view file) {
  const size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? file : file.substr(0, dot);
}

// The first media file of `base` in the folder.
std::optional<std::string> find_media_file(const fs::path& folder_path, const std::string& base) {
  for (std::string_view ext : kMediaExtensions) {
    std::string file = item_file_name(base, ext);
    if (name_exists(folder_path / file)) return file;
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

void NameClaims::Recorded::index(const LoadedManifest& m) {
  manifest = &m;
  // At most half full, so a probe ends soon.
  size_t size = 16;
  while (size < 2 * m.size())
    size *= 2;
  slots.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t i = 0; i < m.size(); ++i) {
    const std::string_view stem = stem_of(m.file(i));
    const size_t hash = std::hash<std::string_view>{}(stem);
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      if (slots[s] == 0) {
        slots[s] = slot_of(i, hash);
        break;
      }
      // An earlier entry holds it.
      if (same_hash(slots[s], hash) && stem_of(m.file(position_in(slots[s]))) == stem) break;
    }
  }
}

std::optional<std::string_view> NameClaims::Recorded::owner(std::string_view stem) const {
  if (slots.empty()) return std::nullopt;
  const size_t mask = slots.size() - 1;
  const size_t hash = std::hash<std::string_view>{}(stem);
  for (size_t s = hash & mask; slots[s] != 0; s = (s + 1) & mask) {
    if (same_hash(slots[s], hash) && stem_of(manifest->file(position_in(slots[s]))) == stem) {
      return manifest->id(position_in(slots[s]));
    }
  }
  return std::nullopt;
}

NameClaims::Folder& NameClaims::folder(const std::string& name) {
  auto [it, added] = folders_.try_emplace(name);
  if (added && manifests_ != nullptr) {
    if (auto m = manifests_->find(name); m != manifests_->end())
      it->second.recorded.index(m->second);
  }
  return it->second;
}

std::optional<std::string_view> NameClaims::owner(const std::string& name, std::string_view stem) {
  Folder& f = folder(name);
  if (auto r = f.recorded.owner(stem)) return r;
  if (auto g = f.given.find(std::string(stem)); g != f.given.end()) return g->second;
  return std::nullopt;
}

void NameClaims::claim(const std::string& name, std::string_view stem, const std::string& id) {
  Folder& f = folder(name);
  if (f.recorded.owner(stem)) return;
  f.given.emplace(std::string(stem), id);
}

NameClaims claims_from_manifests(const Manifests& manifests) {
  return NameClaims(manifests);
}

NameChoice choose_name(const BackupItem& item, const fs::path& dest_dir, const Manifests& manifests,
                       NameClaims& claims) {
  const fs::path folder_path = dest_dir / item.folder;
  NameChoice choice{item_base_name(item.position, item.title), std::nullopt};
  if (const auto other = claims.owner(item.folder, choice.base_name); other && *other != item.id) {
    choice.base_name = item_base_name_with_id(item.position, item.title, item.id);
  }
  choice.on_disk = find_media_file(folder_path, choice.base_name);
  if (!choice.on_disk) {
    if (auto m = manifests.find(item.folder); m != manifests.end()) {
      if (auto file = m->second.file_of(item.id)) {
        if (name_exists(folder_path / *file)) choice.on_disk = std::string(*file);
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
