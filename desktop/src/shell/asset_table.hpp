// The page's files carried in the program, compressed, and the rules by which the web view's
// requests for the local page are answered from them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context_data.hpp"

namespace tw {

// The whole of one Brotli stream, or none when it is not one complete, valid stream.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream);

// The content type that fits a file, by its name's extension ("/css2", the font sheet, is CSS).
std::string_view content_type_for(std::string_view key);

// The table keys a request path is tried as, in order: the path, with ".html", with
// "/index.html", and "/index.html" itself. A query or fragment is dropped, one trailing "/" is
// removed and the path is percent-decoded first (ill-formed UTF-8 becomes U+FFFD); an empty
// path means the page.
std::vector<std::string> asset_candidates(std::string_view request_path);

struct ServedAsset {
  std::string key;
  std::string bytes;
  std::string content_type;
};

class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::span<const EmbeddedFile> files, std::string page_script_hash);

  // The file's bytes, decompressed on every call; none when the key is not in the table or
  // its stream does not decompress.
  std::optional<std::string> get(std::string_view key) const;

  // The answer to a request for `request_path`: the first candidate that decompresses.
  std::optional<ServedAsset> serve(std::string_view request_path) const;

  // The hashes that apply to a page: the script hash (there are no inline scripts).
  std::vector<std::string> script_hashes() const;

  std::span<const EmbeddedFile> files() const { return files_; }
  const std::string& page_script_hash() const { return page_script_hash_; }

 private:
  std::span<const EmbeddedFile> files_;
  std::string page_script_hash_;
};

}  // namespace tw
