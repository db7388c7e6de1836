#include "download/credits_csv.hpp"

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
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::status(path, ec))) text = kCreditsHeader;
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
  (void)append_to_file(path, text);
}

}  // namespace tw
