#include "download/credits_csv.hpp"

#include <iostream>

#include "platform/file_io.hpp"

namespace tw {

std::string csv_escape(std::string_view text) {
  // A lone carriage return is quoted too: CSV readers take it as a line end.
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void append_credits_csv(const std::filesystem::path& folder, std::span<const AttributionRow> rows) {
  if (rows.empty()) return;
  const std::filesystem::path path = folder / kCreditsFile;
  std::string text;
  for (const auto& row : rows) {
    text += csv_escape(row.file);
    text += ',';
    text += csv_escape(row.author);
    text += ',';
    text += csv_escape(row.license);
    text += ',';
    text += csv_escape(row.source);
    text += '\n';
  }
  // Rows go only into a regular file: a link under the name is not followed out of the folder,
  // and a FIFO is not waited on. The photos are saved either way; rows lost to an entry that is
  // no file of the run's are said, as its owner may wonder why the table doesn't grow. Any other
  // failure (the folder is gone, the disk is full) ends the folder's work silently.
  if (auto appended = append_to_file(path, text, kCreditsHeader); !appended) {
    std::error_code ec;
    const auto entry = std::filesystem::symlink_status(path, ec);
    if (!ec && std::filesystem::exists(entry) && !std::filesystem::is_regular_file(entry)) {
      std::cerr << "[credits] " << rows.size() << " row(s) not written to " << path.string() << ": "
                << appended.error() << '\n';
    }
  }
}

}  // namespace tw
