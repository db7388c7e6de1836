// The names a backup run gives its folders and files.
//
// Names are cut so the longest name the run ever writes still fits the file system's 255 bytes:
// the album folder as a whole, and "{position}_{title}.{ext}.part" for every extension the run
// can choose. Cuts fall on character boundaries. The estimate uses the same folder names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// The extensions of saved media, in the order the on-disk test tries them.
inline constexpr std::array<std::string_view, 8> kMediaExtensions{"jpg", "jpeg", "png",  "gif",
                                                                  "mp4", "mov",  "webp", "tiff"};

// The longest extension a file name can get (the extension rule keeps at most 4 bytes).
inline constexpr size_t kMaxExtensionBytes = 4;

inline constexpr std::string_view kPartSuffix = ".part";

// The folder of an album: sanitised owner, "-", sanitised title, cut to 255 bytes.
std::string album_folder_name(std::string_view owner, std::string_view album_title);

// The one folder of a run over single photos: the sanitised owner.
std::string photo_run_folder_name(std::string_view owner);

// "{position}_{title}": the title ("Untitled" when empty) sanitised and cut so that
// "{base}.{ext}.part" fits in 255 bytes for any extension of at most 4 bytes.
std::string item_base_name(uint64_t position, std::string_view title);

// "{position}_{title}_{id}": the name of an item whose plain name belongs to another photo, and
// "{position}_{title}_{id}_{count}" for a count above 1, when that one does too; cut so that
// "{base}.{ext}.part" still fits in 255 bytes. The title is cut first; an id too long to fit
// even so is cut at its end; the count is never cut, so each count gives a name of its own.
std::string item_base_name_with_id(uint64_t position, std::string_view title, std::string_view id,
                                   uint64_t count = 1);

// "{base}.{ext}".
std::string item_file_name(std::string_view base_name, std::string_view ext);

// "{file}.part": the name a download is written under until it is complete.
std::string part_file_name(std::string_view file_name);

}  // namespace tw
