// What the engine reads off a media file's source address: its extension and its version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The file extension of a photo from its address: the text after the last "." when it is at
// most 4 bytes of ASCII letters and digits (letter case kept, possibly empty), else "jpg".
// Videos always take "mp4"; that choice is the caller's.
std::string photo_extension(std::string_view url);

// The version text of the last path segment "{id}_{version}[_...][.ext]", or none.
std::optional<std::string> photo_version(std::string_view url);

}  // namespace tw
