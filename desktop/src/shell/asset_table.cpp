/*
 * Serves the page's files out of the table of Brotli streams carried in the program.
 * asset_candidates turns a request path into keys to try, and serve asks get for each in turn. get
 * finds an entry by exact key and decompresses it with brotli_decompress on every call. The first
 * key that yields bytes is returned with a content type taken from that key's extension, and
 * nothing decompressed is kept between calls.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <memory>

#include "platform/text.hpp"

namespace tw {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
  // Decodes the whole input in one pass through a 16 KiB buffer, appending each filled stretch;
  // the unique_ptr frees the decoder state on every return.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  const uint8_t* next_in = stream.data();
  size_t avail_in = stream.size();
  uint8_t buffer[16384];
  for (;;) {
    uint8_t* next_out = buffer;
    size_t avail_out = sizeof buffer;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the table entry is not what was stored.
        if (avail_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // The whole input was handed over at the start, so a request for more means the stream stops
      // short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::string_view content_type_for(std::string_view key) {
  // The page's font sheet keeps the name the page asks for, the one web-font services use.
  if (key == "/css2") return "text/css";
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},    {".js", "text/javascript"},
      {".mjs", "text/javascript"},   {".css", "text/css"},     {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},       {".ico", "image/x-icon"}, {".json", "application/json"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},   {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  };
  // Lowercased first and matched by the first fitting suffix, so "/Logo.PNG" is image/png; an
  // unknown or missing extension gives application/octet-stream.
  const std::string lower = ascii_lower(key);
  for (const auto& [ext, type] : kTypes) {
    if (lower.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      // A valid escape such as "%20" becomes its byte; a "%" not followed by two hex digits, as in
      // "%zz", is kept as written.
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // Decoded bytes need not be UTF-8, so they pass through utf8_lossy.
  return utf8_lossy(bytes);
}

}  // namespace

std::vector<std::string> asset_candidates(std::string_view request_path) {
  // A query or fragment only says what the page wants of a file ("css2?family=…"), never which.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.starts_with('/')) {
    decoded.erase(0, 1);
  }
  // "/docs/?x=1" gives "/docs", "/docs.html", "/docs/index.html", "/index.html"; an empty path or
  // "/" gives "/index.html" first and last.
  return {"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html", "/index.html"};
}

AssetTable::AssetTable(std::span<const EmbeddedFile> files, std::string page_script_hash)
    : files_(files), page_script_hash_(std::move(page_script_hash)) {}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  // A linear scan by exact key; an absent key and a key whose stream is broken both give none.
  for (const EmbeddedFile& f : files_) {
    if (f.key == key) return brotli_decompress(f.bytes);
  }
  return std::nullopt;
}

std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  for (std::string& key : asset_candidates(request_path)) {
    if (auto bytes = get(key)) {
      // The type comes from the key that matched, so "/docs" served as "/docs.html" is text/html;
      // a candidate that fails to decompress falls through to the next.
      std::string type(content_type_for(key));
      return ServedAsset{std::move(key), std::move(*bytes), std::move(type)};
    }
  }
  return std::nullopt;
}

std::vector<std::string> AssetTable::script_hashes() const {
  // An empty hash gives no hashes rather than one empty entry.
  if (page_script_hash_.empty()) return {};
  return {page_script_hash_};
}

}  // namespace tw
