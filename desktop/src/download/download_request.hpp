// The backup request: what the page asks a run to do, and what the unfinished run stores.
//
// Read from an object (keys exact, unknown keys skipped, null only for the optional texts) or
// from an array of the fields in declaration order; written as compact JSON with every key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

struct DownloadAlbum {
  std::string id{};
  std::string title{};
  bool is_virtual = false;
  std::string kind{};  // "" when absent
  bool operator==(const DownloadAlbum&) const = default;
};

struct DownloadPhoto {
  std::string id{};
  std::string title{};
  bool operator==(const DownloadPhoto&) const = default;
};

struct DownloadRequest {
  std::vector<DownloadAlbum> albums{};
  std::string size{};
  std::string dest_dir{};
  std::optional<std::string> owner_name{};
  std::optional<std::string> owner_nsid{};
  std::vector<DownloadPhoto> photos{};
  bool open_when_done = false;
  std::optional<std::string> started_at{};
  std::optional<std::string> lang{};
  bool operator==(const DownloadRequest&) const = default;
};

// The record, or the reader's message for the first fault ("missing field `albums`", ...).
Result<DownloadRequest> deserialize_download_request(const Json& value);
Result<DownloadAlbum> deserialize_download_album(const Json& value);
Result<DownloadPhoto> deserialize_download_photo(const Json& value);

// The JSON form with every key in field order (absent texts as null).
Json download_request_to_json(const DownloadRequest& req);
Json download_album_to_json(const DownloadAlbum& album);
Json download_photo_to_json(const DownloadPhoto& photo);

// The same as compact JSON text.
std::string serialize_download_request(const DownloadRequest& req);
std::string serialize_download_album(const DownloadAlbum& album);
std::string serialize_download_photo(const DownloadPhoto& photo);

}  // namespace tw
