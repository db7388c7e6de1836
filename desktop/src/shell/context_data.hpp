// What the build carries inside the program for the shell: the page's files (each a Brotli
// stream), the page script's hash, the configuration and permission documents, the window
// icon and the decorative photographs. The data is generated at build time from the page
// folder, desktop/config and desktop/placeholders.
#pragma once

#include <span>
#include <string_view>

namespace tw {

struct EmbeddedFile {
  std::string_view key;                  // "/index.html": path in the page folder, leading "/"
  std::span<const unsigned char> bytes;  // one Brotli stream
};

// A photograph as shipped: JPEG bytes, stored as they are (they would not compress).
struct EmbeddedPhoto {
  std::string_view name;  // "sunset_by_Aitzol_Berasategi.jpg": the file's name
  std::span<const unsigned char> jpeg;
};

struct ContextData {
  std::span<const EmbeddedFile> files;
  std::string_view page_script_hash;  // "'sha256-…'", or "" when the page has no script
  std::string_view config_json;
  std::string_view permissions_json;
  std::span<const unsigned char> window_icon_png;
  std::span<const EmbeddedPhoto> placeholder_photos;  // in the order of their names
};

// Defined by the generated source of the build.
ContextData generated_context_data();

}  // namespace tw
