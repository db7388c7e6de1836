// Build-time generator of the program's built-in context: every file of the built page
// (Brotli-compressed, one stream per file), the hash of the page's script, the application
// configuration, the permission list, the window icon and the decorative photographs (every
// .jpg of their folder, as it is), written as one C++ source.
//
// Usage: tw-embed-assets <dist-dir> <config.json> <permissions.json> <icon.png> <photos-dir>
//                        <out.cpp>
//
// A missing or empty page folder gives an empty file table; the program then serves the
// fallback of its lookup. The output is rewritten only when its text changes, so an unchanged
// page causes no recompilation.
#include <sodium.h>

#include <brotli/encode.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string compress(const std::string& bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::cerr << "brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// A C++ string literal for arbitrary text (keys, JSON documents).
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

void write_array(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(8) const unsigned char " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  // A zero-length array is not C++; the span below uses the real size.
  if (bytes.empty()) out << " 0";
  out << "\n};\n";
}

// The page script named by index.html's first <script ... src="..."> tag, as a table key.
std::optional<std::string> page_script_key(const std::string& html) {
  size_t at = 0;
  while ((at = html.find("<script", at)) != std::string::npos) {
    size_t end = html.find('>', at);
    if (end == std::string::npos) return std::nullopt;
    std::string tag = html.substr(at, end - at);
    size_t src = tag.find("src=\"");
    if (src != std::string::npos) {
      size_t begin = src + 5;
      size_t close = tag.find('"', begin);
      if (close == std::string::npos) return std::nullopt;
      std::string value = tag.substr(begin, close - begin);
      if (value.starts_with("./")) value.erase(0, 1);
      if (!value.starts_with("/")) value.insert(0, "/");
      return value;
    }
    at = end;
  }
  return std::nullopt;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: tw-embed-assets <dist> <config.json> <permissions.json> <icon.png> "
                 "<photos-dir> <out.cpp>\n";
    return 2;
  }
  if (sodium_init() < 0) {
    std::cerr << "libsodium could not be initialised\n";
    return 1;
  }
  const fs::path dist = argv[1];
  auto config = read_bytes(argv[2]);
  auto permissions = read_bytes(argv[3]);
  auto icon = read_bytes(argv[4]);
  if (!config || !permissions || !icon) {
    std::cerr << "cannot read the configuration, the permission list or the icon\n";
    return 1;
  }

  // Keys with "/" separators and a leading "/", in a fixed order so the output is stable.
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code ec;
  if (fs::is_directory(dist, ec)) {
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string key = "/" + fs::relative(it->path(), dist, ec).generic_string();
      files.emplace_back(key, it->path());
    }
  }
  std::sort(files.begin(), files.end());

  // The photographs by name: the order a seed picks from, so it must not depend on the disk.
  std::vector<std::pair<std::string, fs::path>> photos;
  const fs::path photo_dir = argv[5];
  if (!fs::is_directory(photo_dir, ec)) {
    std::cerr << "no photo folder " << photo_dir << "\n";
    return 1;
  }
  for (const auto& entry : fs::directory_iterator(photo_dir, ec)) {
    if (entry.is_regular_file(ec) && entry.path().extension() == ".jpg")
      photos.emplace_back(entry.path().filename().string(), entry.path());
  }
  std::sort(photos.begin(), photos.end());

  std::ostringstream out;
  out << "// Generated at build time from the built page, the configuration, the icon and the\n"
         "// photographs.\n"
         "// Do not edit.\n#include \"shell/context_data.hpp\"\n\nnamespace tw {\nnamespace {\n\n";
  std::string hash;
  std::optional<std::string> script;
  for (const auto& [key, path] : files) {
    if (key == "/index.html") {
      if (auto html = read_bytes(path)) script = page_script_key(*html);
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    auto bytes = read_bytes(files[i].second);
    if (!bytes) {
      std::cerr << "cannot read " << files[i].second << "\n";
      return 1;
    }
    if (script && files[i].first == *script) hash = script_hash(*bytes);
    write_array(out, "file" + std::to_string(i), compress(*bytes));
  }
  write_array(out, "icon_png", *icon);
  for (size_t i = 0; i < photos.size(); ++i) {
    auto bytes = read_bytes(photos[i].second);
    if (!bytes) {
      std::cerr << "cannot read " << photos[i].second << "\n";
      return 1;
    }
    write_array(out, "photo" + std::to_string(i), *bytes);
  }
  out << "\nconst EmbeddedPhoto photos[] = {\n";
  for (size_t i = 0; i < photos.size(); ++i) {
    out << "  {" << literal(photos[i].first) << ", {photo" << i << ", sizeof photo" << i << "}},\n";
  }
  if (photos.empty()) out << "  {\"\", {}},\n";
  out << "};\n";
  out << "\nconst EmbeddedFile files[] = {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << "  {" << literal(files[i].first) << ", {file" << i << ", sizeof file" << i << "}},\n";
  }
  if (files.empty()) out << "  {\"\", {}},\n";
  out << "};\n\n}  // namespace\n\nContextData generated_context_data() {\n"
      << "  ContextData data;\n"
      << "  data.files = std::span<const EmbeddedFile>(files, " << files.size() << ");\n"
      << "  data.page_script_hash = " << literal(hash) << ";\n"
      << "  data.config_json = " << literal(*config) << ";\n"
      << "  data.permissions_json = " << literal(*permissions) << ";\n"
      << "  data.window_icon_png = std::span<const unsigned char>(icon_png, " << icon->size()
      << ");\n"
      << "  data.placeholder_photos = std::span<const EmbeddedPhoto>(photos, " << photos.size()
      << ");\n"
      << "  return data;\n}\n\n}  // namespace tw\n";

  const fs::path target = argv[6];
  const std::string text = out.str();
  if (auto old = read_bytes(target); old && *old == text) return 0;
  fs::create_directories(target.parent_path(), ec);
  const fs::path temp = target.string() + ".tmp";
  {
    std::ofstream o(temp, std::ios::binary | std::ios::trunc);
    o << text;
    if (!o) {
      std::cerr << "cannot write " << temp << "\n";
      return 1;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::cerr << "cannot write " << target << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}
