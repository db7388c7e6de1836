// What the build carries inside the program for the shell: the page's files (each a Brotli
// stream), the page script's hash, the configuration and permission documents and the window
// icon. The data is generated at build time from the page folder and desktop/config.
#pragma once

#include <span>
#include <string_view>

namespace tw {

struct EmbeddedFile {
  std::string_view key;                  // "/index.html": path in the page folder, leading "/"
  std::span<const unsigned char> bytes;  // one Brotli stream
};

struct ContextData {
  std::span<const EmbeddedFile> files;
  std::string_view page_script_hash;  // "'sha256-…'", or "" when the page has no script
  std::string_view config_json;
  std::string_view permissions_json;
  std::span<const unsigned char> window_icon_png;
};

// Defined by the generated source of the build.
ContextData generated_context_data();

}  // namespace tw
