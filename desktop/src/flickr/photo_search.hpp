// One page of Flickr's full-text photo search, each hit with its thumbnail, owner and licence.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flickr/api_client.hpp"
#include "flickr/app_state.hpp"
#include "platform/app_handle.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

struct SearchPhoto {
  std::string id;
  std::string title;
  std::optional<std::string> thumb_url;  // Flickr's "url_q"
  std::string owner_name;
  uint32_t license_id = 0;
  std::string license;  // the licence's name, or "license {id}"
  bool usable = false;  // license_id is not 0
  bool operator==(const SearchPhoto&) const = default;
};

struct SearchResult {
  std::vector<SearchPhoto> photos;
  uint32_t page = 0;
  uint32_t pages = 0;
  uint32_t total = 0;
  bool operator==(const SearchResult&) const = default;
};

// {"id", "title", "thumb_url", "owner_name", "license_id", "license", "usable"}.
Json serialize_search_photo(const SearchPhoto& photo);
// {"photos", "page", "pages", "total"}.
Json search_result_response(const SearchResult& result);

// Licence number to name from flickr.photos.licenses.getInfo; empty when the call fails.
std::map<uint32_t, std::string> license_names(const ApiClient& client, const Session& session);

// `page` absent or 0 asks for page 1.
Result<SearchResult> search_photos(const AppHandle& app, AppState& state, const std::string& query,
                                   std::optional<uint32_t> page);

}  // namespace tw
