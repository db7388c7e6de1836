/*
 * Reads and writes the backup request and its album and photo entries as JSON. Each read_* helper
 * lists its fields as FieldSpec entries (the key, whether it is required, and a reader that fills
 * the target field through a captured reference) and passes them to read_record. read_with turns
 * those helpers into the public deserialize_* results. The *_to_json writers build the JSON values
 * that the serialize_* functions dump as compact text.
 */
#include "download/download_request.hpp"

#include <array>

namespace tw {
namespace {

Status read_album(const Json& v, DownloadAlbum& a) {
  // Only `kind` may be absent. It then keeps its default "", which download_album_to_json still
  // writes back as an empty string.
  const std::array<FieldSpec, 4> fields{{
      {"id", true, [&](const Json& x) { return read_string(x, a.id); }},
      {"title", true, [&](const Json& x) { return read_string(x, a.title); }},
      {"is_virtual", true, [&](const Json& x) { return read_bool(x, a.is_virtual); }},
      {"kind", false, [&](const Json& x) { return read_string(x, a.kind); }},
  }};
  return read_record(v, "DownloadAlbum", fields);
}

Status read_photo(const Json& v, DownloadPhoto& p) {
  const std::array<FieldSpec, 2> fields{{
      {"id", true, [&](const Json& x) { return read_string(x, p.id); }},
      {"title", true, [&](const Json& x) { return read_string(x, p.title); }},
  }};
  return read_record(v, "DownloadPhoto", fields);
}

Status read_request(const Json& v, DownloadRequest& r) {
  // Only albums, size and dest_dir are required. A request without the others keeps its defaults:
  // no photos, open_when_done false, and the four optional texts unset.
  const std::array<FieldSpec, 9> fields{{
      {"albums", true,
       [&](const Json& x) { return read_list<DownloadAlbum>(x, r.albums, read_album); }},
      {"size", true, [&](const Json& x) { return read_string(x, r.size); }},
      {"dest_dir", true, [&](const Json& x) { return read_string(x, r.dest_dir); }},
      {"owner_name", false, [&](const Json& x) { return read_opt_string(x, r.owner_name); }},
      {"owner_nsid", false, [&](const Json& x) { return read_opt_string(x, r.owner_nsid); }},
      {"photos", false,
       [&](const Json& x) { return read_list<DownloadPhoto>(x, r.photos, read_photo); }},
      {"open_when_done", false, [&](const Json& x) { return read_bool(x, r.open_when_done); }},
      {"started_at", false, [&](const Json& x) { return read_opt_string(x, r.started_at); }},
      {"lang", false, [&](const Json& x) { return read_opt_string(x, r.lang); }},
  }};
  return read_record(v, "DownloadRequest", fields);
}

template <typename T>
Result<T> read_with(const Json& value, Status (*reader)(const Json&, T&)) {
  // The reader fills a fresh default value in place. On the first fault the partly filled value is
  // dropped, and only the message is returned.
  T out{};
  if (auto r = reader(value, out); !r) return fail(r.error());
  return out;
}

Json opt_text(const std::optional<std::string>& s) {
  // An unset text becomes JSON null rather than a missing key, so the writers below always emit
  // every key.
  return s ? Json(*s) : Json(nullptr);
}

}  // namespace

Result<DownloadRequest> deserialize_download_request(const Json& value) {
  return read_with(value, read_request);
}

Result<DownloadAlbum> deserialize_download_album(const Json& value) {
  return read_with(value, read_album);
}

Result<DownloadPhoto> deserialize_download_photo(const Json& value) {
  return read_with(value, read_photo);
}

Json download_album_to_json(const DownloadAlbum& album) {
  Json j = Json::object();
  j["id"] = album.id;
  j["title"] = album.title;
  j["is_virtual"] = album.is_virtual;
  j["kind"] = album.kind;
  return j;
}

Json download_photo_to_json(const DownloadPhoto& photo) {
  Json j = Json::object();
  j["id"] = photo.id;
  j["title"] = photo.title;
  return j;
}

Json download_request_to_json(const DownloadRequest& req) {
  // The lists are built first and moved into the object, which then gets its keys in the struct's
  // field order.
  Json albums = Json::array();
  for (const auto& a : req.albums)
    albums.push_back(download_album_to_json(a));
  Json photos = Json::array();
  for (const auto& p : req.photos)
    photos.push_back(download_photo_to_json(p));
  Json j = Json::object();
  j["albums"] = std::move(albums);
  j["size"] = req.size;
  j["dest_dir"] = req.dest_dir;
  j["owner_name"] = opt_text(req.owner_name);
  j["owner_nsid"] = opt_text(req.owner_nsid);
  j["photos"] = std::move(photos);
  j["open_when_done"] = req.open_when_done;
  j["started_at"] = opt_text(req.started_at);
  j["lang"] = opt_text(req.lang);
  return j;
}

std::string serialize_download_request(const DownloadRequest& req) {
  return dump_compact(download_request_to_json(req));
}

std::string serialize_download_album(const DownloadAlbum& album) {
  return dump_compact(download_album_to_json(album));
}

std::string serialize_download_photo(const DownloadPhoto& photo) {
  return dump_compact(download_photo_to_json(photo));
}

}  // namespace tw
