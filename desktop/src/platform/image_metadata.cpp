/*
 * Sets the EXIF ImageDescription of a JPEG or PNG file only when it has none, and reads it back.
 * write_image_description_if_absent reads the bytes, takes the exiv2 lock, runs the one-time exiv2
 * setup and picks write_jpeg or write_png by the leading signature. Both writers call read_exif,
 * which stops when an EXIF block exists but exiv2 threw or logged an error on it; those errors are
 * counted through the thread-local t_logged_errors. JPEG files are rewritten by exiv2 in its
 * memory copy. PNG files are rebuilt chunk by chunk with one new eXIf chunk, and every older EXIF
 * chunk is dropped.
 */
#include "platform/image_metadata.hpp"

#include <exiv2/exiv2.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/file_io.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
// Compared together with the group name "Image", so only the IFD0 entry counts and not a tag of
// the same number in another group.
constexpr uint16_t kImageDescriptionTag = 0x010e;

// exiv2 keeps global state (its log handler, the XMP toolkit); all use goes through this lock.
std::mutex& exiv2_lock() {
  // A function-local static, so the mutex exists before its first use from any thread.
  static std::mutex lock;
  return lock;
}

// Errors exiv2 logged on this thread while reading; a block it complained about is not rewritten.
thread_local int t_logged_errors = 0;

void count_exiv2_errors(int level, const char*) {
  // Messages below error level are not counted, and the message text is ignored.
  if (level >= Exiv2::LogMsg::error) ++t_logged_errors;
}

void set_up_exiv2() {
  static std::once_flag once;
  // Runs a single time per process; callers hold exiv2_lock, so the handler is in place before any
  // read that depends on t_logged_errors.
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
    Exiv2::LogMsg::setHandler(count_exiv2_errors);
    Exiv2::XmpParser::initialize();
  });
}

bool has_description(const Exiv2::ExifData& exif) {
  for (const auto& datum : exif) {
    // An empty description still counts as present, so an existing empty tag is never overwritten.
    if (datum.tag() == kImageDescriptionTag && datum.groupName() == "Image") return true;
  }
  return false;
}

uint32_t read_be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  // Big-endian: the bytes 00 00 00 0d give 13.
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

void append_be32(std::string& out, uint32_t v) {
  // Most significant byte first, the inverse of read_be32: 13 becomes 00 00 00 0d.
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((v >> shift) & 0xff);
}

}  // namespace

uint32_t png_chunk_crc(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The register starts with all bits set and is inverted at the end; each byte costs one table
  // lookup and one shift.
  uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes)
    c = table[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

namespace {

struct PngChunk {
  std::string_view type;
  std::string_view data;
  std::string_view whole;  // length, type, data and CRC
};

// The chunks after the signature; none when the structure is broken.
std::optional<std::vector<PngChunk>> png_chunks(std::string_view file) {
  std::vector<PngChunk> chunks;
  // Parsing starts after the eight-byte signature without checking it, because kind_of has already
  // matched it.
  size_t at = kPngSignature.size();
  while (at < file.size()) {
    // Every chunk needs at least 12 bytes (length, type and CRC, four bytes each), so a shorter
    // tail marks the file as broken.
    if (file.size() - at < 12) return std::nullopt;
    const uint32_t length = read_be32(file.data() + at);
    // Comparing with the room that is left keeps a huge length from overflowing: with 20 bytes
    // left, a length of 9 fails because 9 > 8.
    if (length > file.size() - at - 12) return std::nullopt;
    // The views point into `file`, which must outlive the returned chunks. Chunk CRCs are not
    // checked.
    chunks.push_back(PngChunk{file.substr(at + 4, 4), file.substr(at + 8, length),
                              file.substr(at, 12 + length)});
    at += 12 + length;
  }
  return chunks;
}

// EXIF that other writers keep in text chunks ("Raw profile type exif" and the like).
bool is_text_exif_chunk(const PngChunk& chunk) {
  if (chunk.type != "tEXt" && chunk.type != "zTXt" && chunk.type != "iTXt") return false;
  // The keyword runs up to the first NUL; without a NUL the whole data is taken as the keyword.
  const std::string_view keyword = chunk.data.substr(0, chunk.data.find('\0'));
  return keyword == "Raw profile type exif" || keyword == "Raw profile type APP1";
}

bool is_exif_chunk(const PngChunk& chunk) {
  return chunk.type == "eXIf" || is_text_exif_chunk(chunk);
}

// Whether a JPEG file carries an APP1 "Exif" segment before its image data.
bool jpeg_has_exif_segment(std::string_view file) {
  // Starts after the two-byte marker that kind_of checked. Each step needs a marker pair and a
  // two-byte length, hence the at + 4 bound.
  size_t at = 2;
  while (at + 4 <= file.size()) {
    if (static_cast<unsigned char>(file[at]) != 0xff) return false;
    const auto marker = static_cast<unsigned char>(file[at + 1]);
    if (marker == 0xff) {
      ++at;
      continue;
    }
    // These markers are stepped over as two bytes, with no length field read.
    if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xda || marker == 0xd9) return false;  // image data: no more metadata
    // The big-endian length counts its own two bytes but not the marker, hence the step of 2 +
    // length: a length of 16 at offset 2 moves to 20.
    const size_t length =
        (static_cast<unsigned char>(file[at + 2]) << 8) | static_cast<unsigned char>(file[at + 3]);
    if (marker == 0xe1 && file.substr(at + 4, 6) == std::string_view("Exif\0\0", 6)) return true;
    at += 2 + length;
  }
  return false;
}

enum class Kind { jpeg, png, other };

Kind kind_of(std::string_view file) {
  if (file.starts_with(kPngSignature)) return Kind::png;
  if (file.size() >= 3 && static_cast<unsigned char>(file[0]) == 0xff &&
      static_cast<unsigned char>(file[1]) == 0xd8 && static_cast<unsigned char>(file[2]) == 0xff) {
    return Kind::jpeg;
  }
  return Kind::other;
}

// The file's EXIF as exiv2 reads it, or an error text when a block exists but cannot be read.
// `image` keeps the opened file for a JPEG write.
Result<Exiv2::ExifData> read_exif(std::string_view bytes, bool has_block,
                                  Exiv2::Image::AutoPtr& image) {
  // The counter is thread-local and counts every exiv2 call on this thread, so it is reset for
  // each read.
  t_logged_errors = 0;
  try {
    image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                      static_cast<long>(bytes.size()));
    image->readMetadata();
  } catch (const std::exception& e) {
    // Without an EXIF block, an exiv2 failure costs nothing: the write starts from empty EXIF.
    if (has_block) return fail("unreadable EXIF block left unchanged: " + std::string(e.what()));
    return Exiv2::ExifData{};
  }
  const Exiv2::ExifData& exif = image->exifData();
  // A block that yields no entries, or that made exiv2 log an error, counts as unreadable, so a
  // partly parsed block is never rewritten with its data lost.
  if (has_block && (exif.empty() || t_logged_errors > 0)) {
    return fail("unreadable EXIF block left unchanged");
  }
  return exif;
}

Result<DescriptionWrite> write_jpeg(const fs::path& path, std::string_view bytes,
                                    std::string_view text, FileDescriptor* held) {
  Exiv2::Image::AutoPtr image;
  // Whether a block exists is judged by the file's own segment scan, not by exiv2's result.
  auto exif = read_exif(bytes, jpeg_has_exif_segment(bytes), image);
  if (!exif) return std::unexpected(exif.error());
  if (has_description(*exif)) return DescriptionWrite::already_present;
  try {
    // Writing into the opened memory copy keeps every other segment as it was.
    if (image.get() == nullptr) return fail("not an image");
    exif->operator[]("Exif.Image.ImageDescription") = std::string(text);
    image->setExifData(*exif);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Rewinding first makes the read return the whole rewritten image from its first byte.
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
    auto written = replace_whole_file(
        path, std::string_view(reinterpret_cast<const char*>(buf.pData_), buf.size_), held);
    if (!written) return std::unexpected(written.error());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return DescriptionWrite::written;
}

Result<DescriptionWrite> write_png(const fs::path& path, std::string_view bytes,
                                   std::string_view text, FileDescriptor* held) {
  auto chunks = png_chunks(bytes);
  if (!chunks) return fail("broken PNG structure");
  bool has_block = false;
  for (const auto& c : *chunks)
    has_block = has_block || is_exif_chunk(c);

  Exiv2::Image::AutoPtr image;
  auto exif = read_exif(bytes, has_block, image);
  if (!exif) return std::unexpected(exif.error());
  if (has_description(*exif)) return DescriptionWrite::already_present;

  Exiv2::Blob tiff;
  try {
    exif->operator[]("Exif.Image.ImageDescription") = std::string(text);
    // Keeps the byte order exiv2 found in the old block; little-endian when there was none.
    const Exiv2::ByteOrder order =
        (image.get() != nullptr && image->byteOrder() != Exiv2::invalidByteOrder)
            ? image->byteOrder()
            : Exiv2::littleEndian;
    Exiv2::ExifParser::encode(tiff, order, *exif);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (tiff.empty()) return fail("EXIF could not be encoded");

  std::string exif_chunk;
  const std::string_view payload(reinterpret_cast<const char*>(tiff.data()), tiff.size());
  append_be32(exif_chunk, static_cast<uint32_t>(payload.size()));
  // The CRC covers the type and the data but not the length, so the type is joined to the payload
  // before hashing.
  const std::string typed = "eXIf" + std::string(payload);
  exif_chunk += typed;
  append_be32(exif_chunk, png_chunk_crc(typed));

  std::string out(kPngSignature);
  out.reserve(bytes.size() + exif_chunk.size());
  bool placed = false;
  for (const auto& c : *chunks) {
    // Older EXIF chunks, eXIf or text, are left out, so only the new chunk remains.
    if (is_exif_chunk(c)) continue;
    // The new chunk goes just before the first IDAT, or before IEND when there is no IDAT.
    if (!placed && (c.type == "IDAT" || c.type == "IEND")) {
      out += exif_chunk;
      placed = true;
    }
    out += c.whole;
  }
  if (!placed) return fail("broken PNG structure");
  auto written = replace_whole_file(path, out, held);
  if (!written) return std::unexpected(written.error());
  return DescriptionWrite::written;
}

}  // namespace

Result<DescriptionWrite> write_image_description_if_absent(const fs::path& path,
                                                           std::string_view text,
                                                           FileDescriptor* held) {
  // With a held descriptor the bytes come through it, and the name is used only for the final
  // replace.
  auto bytes = held != nullptr ? read_open_file(held->get()) : read_whole_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  // The lock is taken after the file read, so reading from disk does not hold up other threads'
  // exiv2 work.
  std::lock_guard lock(exiv2_lock());
  set_up_exiv2();
  switch (kind_of(*bytes)) {
    case Kind::jpeg:
      return write_jpeg(path, *bytes, text, held);
    case Kind::png:
      return write_png(path, *bytes, text, held);
    case Kind::other:
      break;
  }
  return fail("not a JPEG or PNG image");
}

std::optional<std::string> read_image_description(const fs::path& path) {
  std::lock_guard lock(exiv2_lock());
  set_up_exiv2();
  try {
    // Unlike the writer, this opens the file by its name; any exception gives none.
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    for (const auto& datum : image->exifData()) {
      if (datum.tag() == kImageDescriptionTag && datum.groupName() == "Image") {
        return datum.toString();
      }
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace tw
