// The page's files in the program: how a request path finds its file, the fallbacks, the
// content types, a stream that does not decompress, and that what is served is what the page
// build wrote.
#include "shell/asset_table.hpp"

#include <brotli/encode.h>
#include <sodium.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "shell/context_data.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

// Compresses with Brotli at quality 5 and window bits 22. `size` goes in as the buffer's capacity
// (the encoder's worst-case bound plus 16 bytes of slack) and comes back as the number of bytes
// written. A failed encode is recorded as a test failure, not thrown.
std::vector<unsigned char> compress(std::string_view text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  // Trims the worst-case buffer down to the encoded stream, using the length the encoder wrote
  // back into `size`.
  out.resize(size);
  return out;
}

// Builds eight well-formed streams and one truncated stream, then builds the table under test from
// all nine in the order they were pushed.
class AssetTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "/css2" has no extension, yet the cases below expect it served as text/css. "/help.html" and
    // "/docs/index.html" exist only so that "/help" and "/docs" have something to fall back to.
    const std::array<std::pair<std::string_view, std::string_view>, 8> sources = {{
        {"/index.html", "<html>page</html>"},
        {"/assets/index-abc.js", "console.log(1)"},
        {"/assets/index-abc.css", "body{}"},
        {"/css2", "@font-face{}"},
        {"/fonts/face-latin-400-normal.woff2", "wOF2"},
        {"/mark.svg", "<svg/>"},
        {"/help.html", "help page"},
        {"/docs/index.html", "docs index"},
    }};
    for (const auto& [key, text] : sources)
      streams_.push_back({std::string(key), compress(text)});
    // A stream cut short: present in the table, but it does not decompress.
    auto cut = compress("this stream will be cut short before its end");
    // Halving the compressed stream removes its end, so decompression fails. "/broken.js" must
    // then be treated as absent, which means the page is served in its place.
    cut.resize(cut.size() / 2);
    streams_.push_back({"/broken.js", cut});
    // Takes each key and stream from streams_ in order, so files_ matches the nine sources one for
    // one.
    for (const auto& [key, bytes] : streams_)
      files_.push_back({key, bytes});
    // The second argument is the page script's hash, in the quoted 'sha256-…' form that
    // sha256_source below produces.
    table_ = AssetTable(files_, "'sha256-x'");
  }

  // Owns every key and compressed stream the table is built from. It lives as long as the table
  // does.
  std::vector<std::pair<std::string, std::vector<unsigned char>>> streams_;
  std::vector<EmbeddedFile> files_;
  AssetTable table_;
};

// Each case gives a request path, the key it must resolve to and that key's content type. Query
// strings and fragments are dropped, and percent-escapes are decoded ("/%6Dark.svg" finds
// "/mark.svg"). A name with no extension also tries ".html" and "/index.html". A path with no
// match, a bad escape or a corrupt stream falls back to "/index.html". "/assets/css2" shows that
// matching uses the whole path, not its last segment.
TEST_F(AssetTableTest, RequestPathsFindTheirFileOrThePage) {
  struct Case {
    std::string_view path;
    std::string_view key;
    std::string_view type;
  };
  const std::array cases = {
      Case{"/", "/index.html", "text/html"},
      Case{"", "/index.html", "text/html"},
      Case{"/index.html", "/index.html", "text/html"},
      Case{"/index.html/", "/index.html", "text/html"},
      Case{"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
      Case{"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
      Case{"/mark.svg", "/mark.svg", "image/svg+xml"},
      Case{"/css2", "/css2", "text/css"},
      Case{"/css2?family=Hanken+Grotesk:wght@400;500&display=swap", "/css2", "text/css"},
      Case{"/css2#x", "/css2", "text/css"},
      Case{"/fonts/face-latin-400-normal.woff2", "/fonts/face-latin-400-normal.woff2",
           "font/woff2"},
      Case{"/fonts/face-latin-400-normal.woff2?v=1", "/fonts/face-latin-400-normal.woff2",
           "font/woff2"},
      Case{"/assets/css2", "/index.html", "text/html"},
      Case{"/?lang=de", "/index.html", "text/html"},
      Case{"/%6Dark.svg", "/mark.svg", "image/svg+xml"},
      Case{"/help", "/help.html", "text/html"},
      Case{"/docs", "/docs/index.html", "text/html"},
      Case{"/docs/", "/docs/index.html", "text/html"},
      Case{"/no/such/file.png", "/index.html", "text/html"},
      Case{"/broken.js", "/index.html", "text/html"},
      Case{"/%ff%fe", "/index.html", "text/html"},
      Case{"/../index.html", "/index.html", "text/html"},
  };
  for (const auto& [path, key, type] : cases) {
    SCOPED_TRACE(path);
    auto served = table_.serve(path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, key);
    EXPECT_EQ(served->content_type, type);
    // The served bytes must equal the decompressed stream for that key, which is the source text
    // given in SetUp.
    EXPECT_EQ(served->bytes, table_.get(key).value());
  }
}

// The candidates come in a fixed order: the path without its trailing slash, the same plus
// ".html", the same plus "/index.html", and finally "/index.html". Escapes are decoded first, so
// "%C3%A9" becomes the UTF-8 "é".
TEST_F(AssetTableTest, CandidatesAreTriedInOrder) {
  EXPECT_EQ(asset_candidates("/a/b/"),
            (std::vector<std::string>{"/a/b", "/a/b.html", "/a/b/index.html", "/index.html"}));
  EXPECT_EQ(asset_candidates("/caf%C3%A9"),
            (std::vector<std::string>{"/café", "/café.html", "/café/index.html", "/index.html"}));
  EXPECT_EQ(asset_candidates("/%ff")[0], "/\xEF\xBF\xBD");
  // A "?" that is part of the name arrives encoded and stays.
  EXPECT_EQ(asset_candidates("/a%3Fb?c")[0], "/a?b");
}

// get() answers "absent" both for a key that is missing and for a stream that does not decompress.
// brotli_decompress rejects a valid stream followed by one extra byte, and bytes that are no
// stream at all.
TEST_F(AssetTableTest, CorruptOrTrailingStreamsCountAsMissing) {
  EXPECT_FALSE(table_.get("/broken.js").has_value());
  EXPECT_FALSE(table_.get("/missing").has_value());
  auto stream = compress("abc");
  stream.push_back(0);
  EXPECT_FALSE(brotli_decompress(stream).has_value());
  const std::vector<unsigned char> garbage = {1, 2, 3, 4, 5};
  EXPECT_FALSE(brotli_decompress(garbage).has_value());
}

// A default-constructed table holds no "/index.html", so even the page fallback has nothing to
// serve.
TEST(EmptyAssetTable, ServesNothing) {
  AssetTable empty;
  EXPECT_FALSE(empty.serve("/").has_value());
  EXPECT_TRUE(empty.script_hashes().empty());
}

// Hashes the bytes with libsodium's SHA-256 and base64-encodes the result (original alphabet, with
// padding). The 32-byte digest gives 44 characters; with the 8 characters of "'sha256-" and the
// closing quote that makes 53, the length checked below.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The table the build made from the page folder serves exactly that folder's files.
TEST(BuiltAssetTable, ServesTheBytesOfThePageBuild) {
  // This is where the page build wrote its files. If the folder is missing, on_disk stays 0 and
  // the table must then be empty too.
  const std::filesystem::path dist = TW_DIST_DIR;
  ContextData data = generated_context_data();
  AssetTable table(data.files, std::string(data.page_script_hash));
  size_t on_disk = 0;
  if (std::filesystem::is_directory(dist)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      ++on_disk;
      const std::string key = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
      SCOPED_TRACE(key);
      auto bytes = table.get(key);
      ASSERT_TRUE(bytes.has_value());
      EXPECT_EQ(*bytes, test::read_file(entry.path()));
      // This check covers only the .js files that the served page names, and only when the build
      // recorded a page script hash. Such a file's own hash must equal that recorded hash.
      if (key.ends_with(".js") && !data.page_script_hash.empty() &&
          table.serve("/").value().bytes.find(key) != std::string::npos) {
        EXPECT_EQ(sha256_source(*bytes), data.page_script_hash);
        EXPECT_EQ(data.page_script_hash.size(), 53u);
      }
    }
  }
  // Every file on disk has been found in the table, so equal counts mean the table holds nothing
  // beyond the folder.
  EXPECT_EQ(data.files.size(), on_disk);
  // The page's fonts are built in: the sheet it asks for and a file of every face it names.
  if (std::filesystem::exists(dist / "css2")) {
    const auto sheet = table.serve("/css2?family=Hanken+Grotesk&display=swap");
    ASSERT_TRUE(sheet.has_value());
    EXPECT_EQ(sheet->key, "/css2");
    EXPECT_EQ(sheet->content_type, "text/css");
    size_t faces = 0;
    // Each pass finds the next "url(", counts one face and resumes one byte past the match. The
    // key is the text up to the next ")" with "/" put in front, so "url(fonts/a.woff2)" yields
    // "/fonts/a.woff2".
    for (size_t at = sheet->bytes.find("url("); at != std::string::npos;
         at = sheet->bytes.find("url(", at + 1), ++faces) {
      const size_t end = sheet->bytes.find(')', at);
      ASSERT_NE(end, std::string::npos);
      const std::string key = "/" + sheet->bytes.substr(at + 4, end - at - 4);
      SCOPED_TRACE(key);
      const auto font = table.serve(key);
      ASSERT_TRUE(font.has_value());
      EXPECT_EQ(font->key, key);
      EXPECT_EQ(font->content_type, "font/woff2");
      EXPECT_TRUE(font->bytes.starts_with("wOF2"));
    }
    // The stylesheet must reference exactly 16 font files.
    EXPECT_EQ(faces, 16u);
  }
  // Checked only when the build wrote files: "/" must serve the index.html from disk, and
  // "/index.html" must serve the same bytes.
  if (on_disk > 0) {
    EXPECT_EQ(table.serve("/").value().bytes, test::read_file(dist / "index.html"));
    EXPECT_EQ(table.serve("/index.html").value().bytes, table.serve("/").value().bytes);
  }
}

}  // namespace
}  // namespace tw
