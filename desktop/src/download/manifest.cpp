#include "download/manifest.hpp"

#include <array>

#include "platform/file_io.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

Status read_u32(const Json& v, uint32_t& out) {
  if (!v.is_number_unsigned() || v.get<uint64_t>() > 0xFFFFFFFFull) {
    return fail(invalid_type(v, "u32"));
  }
  out = static_cast<uint32_t>(v.get<uint64_t>());
  return {};
}

Status read_entry(const Json& v, ManifestEntry& e) {
  const std::array<FieldSpec, 3> fields{{
      {"file", true, [&](const Json& x) { return read_string(x, e.file); }},
      {"version", false, [&](const Json& x) { return read_opt_string(x, e.version); }},
      {"at", false, [&](const Json& x) { return read_string(x, e.at); }},
  }};
  return read_record(v, "ManifestEntry", fields);
}

Status read_photos(const Json& v, std::map<std::string, ManifestEntry>& out) {
  if (!v.is_object()) return fail(invalid_type(v, "a map"));
  std::map<std::string, ManifestEntry> photos;
  for (const auto& [id, value] : v.items()) {
    ManifestEntry e;
    if (auto r = read_entry(value, e); !r) return r;
    // Files this program wrote come in id order, so the hint makes each insert constant time;
    // the reader has refused repeated ids already.
    photos.emplace_hint(photos.end(), id, std::move(e));
  }
  out = std::move(photos);
  return {};
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return fail(value.error());
  Manifest m;
  // A file without the key is read as version 0; the next save writes 1.
  m.schema_version = 0;
  const std::array<FieldSpec, 2> fields{{
      {"schemaVersion", false, [&](const Json& x) { return read_u32(x, m.schema_version); }},
      {"photos", false, [&](const Json& x) { return read_photos(x, m.photos); }},
  }};
  if (auto r = read_record(*value, "Manifest", fields); !r) return fail(r.error());
  return m;
}

std::string manifest_text(const Manifest& m) {
  // Built member by member from the map, whose ids are distinct and in order: no keyed insert,
  // which would search every earlier id.
  Json photos = Json::object();
  photos.get_ref<Json::object_t&>().reserve(m.photos.size());
  for (const auto& [id, e] : m.photos) {
    Json entry = Json::object();
    append_new_member(entry, "file", e.file);
    if (e.version) append_new_member(entry, "version", *e.version);
    append_new_member(entry, "at", e.at);
    append_new_member(photos, id, std::move(entry));
  }
  Json root = Json::object();
  append_new_member(root, "schemaVersion", m.schema_version);
  append_new_member(root, "photos", std::move(photos));
  return dump_pretty(root);
}

Manifest load_manifest(const std::filesystem::path& folder) {
  auto text = read_whole_file(folder / kManifestFile);
  if (!text || !is_valid_utf8(*text)) return Manifest{};
  auto m = parse_manifest(*text);
  return m ? std::move(*m) : Manifest{};
}

void save_manifests(const std::filesystem::path& dest_dir, std::string_view at,
                    const ManifestAdditions& additions) {
  for (const auto& [folder_name, list] : additions) {
    if (list.empty()) continue;
    const std::filesystem::path folder = dest_dir / folder_name;
    Manifest m = load_manifest(folder);
    m.schema_version = 1;
    for (const auto& a : list) {
      m.photos[a.photo_id] = ManifestEntry{a.file, a.version, std::string(at)};
    }
    // Replaced, not rewritten in place: a full disk or a quit mid-write keeps the old record.
    (void)replace_whole_file(folder / kManifestFile, manifest_text(m));
  }
}

}  // namespace tw
