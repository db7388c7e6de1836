// "credits.csv": the attribution table beside the photos of a run over other members' photos.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "download/attribution_row.hpp"

namespace tw {

inline constexpr std::string_view kCreditsFile = "credits.csv";
inline constexpr std::string_view kCreditsHeader =
    "\xEF\xBB\xBF"
    "file,author,license,source\n";

// One CSV field: quoted (with quotation marks doubled) when it holds a comma, a quotation mark,
// a line feed or a carriage return; empty and plain texts as they are.
std::string csv_escape(std::string_view text);

// Appends one line per row to the folder's "credits.csv" in one write. A new file starts with
// the byte-order mark and the header line; an existing one, even empty, gets no header. A file
// that other names share too (hard-link snapshots of the folder) keeps its content for them: this
// name gets a new file with the old rows and the new. An empty list does nothing. Never fails:
// when the name is a link or anything else than a regular file, one line on standard error says
// the rows were not written; every other failure (the folder is gone, the disk is full) is
// silent.
void append_credits_csv(const std::filesystem::path& folder, std::span<const AttributionRow> rows);

}  // namespace tw
