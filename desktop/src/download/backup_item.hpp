// One photo or video of a backup run, as the album listing (or the request's photo list) gives it.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

struct BackupItem {
  std::string id{};       // Flickr photo id; empty when the listing gave none
  std::string title{};    // as listed, not sanitised; may be empty
  std::string folder{};   // the item's folder inside the destination, already sanitised
  uint64_t position = 0;  // 1-based place in its album listing or in the request's photo list
  bool operator==(const BackupItem&) const = default;
};

}  // namespace tw
