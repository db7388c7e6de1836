// The file-name sanitiser every folder name and every title part of a file name passes through.
//
// It applies the Windows rules, so a backup folder can be copied to most file systems, in this
// order, each step once and on what the one before left: the reserved characters / ? < > \ : * |
// and the double quote go, and so do U+0000..U+001F and U+0080..U+009F; a text of dots alone
// becomes empty, and so does a device name (con, prn, aux, nul, com0..com9, lpt0..lpt9, in any
// case, alone or followed by "." and more); the dots and blanks at the end go; last, the text is
// cut to 255 bytes on a character boundary. As no step is repeated, the result can still break
// the rules of an earlier one: the cut can leave a dot or a blank at the end, and a device name
// followed by blanks is no device name when tested, so "COM1 " and "con " give "COM1" and "con".
#pragma once

#include <string>
#include <string_view>

namespace tw {

inline constexpr size_t kMaxNameBytes = 255;

// The sanitised text, possibly empty; what is removed is replaced by nothing. Text that is not
// valid UTF-8 is first decoded lossily.
std::string sanitize_name(std::string_view name);

// Whether `name` holds a character of U+0000..U+001F or U+0080..U+009F (as UTF-8), which
// sanitize_name removes: no name the engine makes holds one.
bool holds_control_character(std::string_view name);

}  // namespace tw
