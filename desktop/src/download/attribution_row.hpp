// One photo's attribution: a row of "credits.csv", the image description written into the file
// and the page link of the reports.
#pragma once

#include <string>

namespace tw {

struct AttributionRow {
  std::string folder{};   // the item's folder name (not a path); selects the credits file
  std::string file{};     // the file name inside that folder
  std::string author{};   // owner's realname, else username, else empty
  std::string license{};  // the licence's name, or "license {id}"
  std::string source{};   // the photo's page address as Flickr gives it, or empty
  bool operator==(const AttributionRow&) const = default;
};

}  // namespace tw
