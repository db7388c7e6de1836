#include "download/manifest.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/file_io.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

// ---- reading: one pass of SAX events straight into the map ----
//
// The reader gives exactly what a strict parse followed by the record readers would: the parse's
// own faults (syntax, a repeated key anywhere, depth) stop it at once and win over every fault of
// the records, which are therefore only noted, the first in text order per record, and reported
// when the text has been read to its end. A positional record's length fault wins over the faults
// of its elements, as the record reader checks the length first.

// What the coming value is read as.
enum class Slot : uint8_t { manifest, schema_version, photos, entry, file, version, at, ignored };

// What an open object or array is read as.
enum class Kind : uint8_t {
  root,  // the frame around the whole text, holding the final fault
  manifest_object,
  manifest_array,
  photos,
  entry_object,
  entry_array,
  ignored,  // an unknown key's value, or one of the wrong type: only its syntax counts
};

constexpr uint8_t kSchemaVersionBit = 1;
constexpr uint8_t kPhotosBit = 2;
constexpr uint8_t kFileBit = 1;
constexpr uint8_t kVersionBit = 2;
constexpr uint8_t kAtBit = 4;

std::string_view expected_of(Slot s) {
  switch (s) {
    case Slot::manifest:
      return "struct Manifest";
    case Slot::schema_version:
      return "u32";
    case Slot::photos:
      return "a map";
    case Slot::entry:
      return "struct ManifestEntry";
    default:
      return "a string";
  }
}

// The keys of an object that match no field, to find one given twice. Such objects are small
// in files this program wrote, so a short list serves until it grows.
class OtherKeys {
 public:
  // False when `key` was there already.
  bool insert(const std::string& key) {
    if (!index_.empty()) return index_.insert(key).second;
    for (const auto& k : list_) {
      if (k == key) return false;
    }
    list_.push_back(key);
    if (list_.size() > kListLimit) {
      index_.insert(list_.begin(), list_.end());
      list_.clear();
    }
    return true;
  }
  void clear() {
    list_.clear();
    index_.clear();
  }

 private:
  static constexpr size_t kListLimit = 16;
  std::vector<std::string> list_;
  std::unordered_set<std::string> index_;
};

struct Frame {
  Kind kind = Kind::ignored;
  Slot next = Slot::ignored;       // objects: what the value of the last key is read as
  uint8_t seen = 0;                // objects read as records: the known keys met
  size_t length = 0;               // arrays: the elements read so far
  ManifestEntry* entry = nullptr;  // entry frames: the entry being filled; photos: the next one
  OtherKeys others;
  std::string fault;  // the first fault of the record read here; empty while there is none
};

class ManifestReader {
 public:
  explicit ManifestReader(Manifest& m) : m_(m) {
    stack_.resize(1);
    stack_[0].kind = Kind::root;
    stack_[0].next = Slot::manifest;
  }

  // The fault of the records when the text itself was sound; empty when there is none.
  const std::string& record_fault() const { return stack_[0].fault; }
  const std::string& fault() const { return fault_; }

  bool null() {
    Frame& f = top();
    const Slot s = slot_of(f);
    if (s == Slot::version) {
      f.entry->version.reset();
    } else if (s != Slot::ignored) {
      mismatch(f, Json(nullptr), s);
    }
    ++f.length;
    return true;
  }
  bool boolean(bool b) { return other_scalar(Json(b)); }
  bool number_integer(Json::number_integer_t n) { return other_scalar(Json(n)); }
  bool number_float(Json::number_float_t n, const Json::string_t&) { return other_scalar(Json(n)); }
  bool number_unsigned(Json::number_unsigned_t n) {
    Frame& f = top();
    const Slot s = slot_of(f);
    if (s == Slot::schema_version && n <= 0xFFFFFFFFull) {
      m_.schema_version = static_cast<uint32_t>(n);
    } else if (s != Slot::ignored) {
      mismatch(f, Json(n), s);
    }
    ++f.length;
    return true;
  }
  bool string(Json::string_t& text) {
    Frame& f = top();
    switch (slot_of(f)) {
      case Slot::file:
        f.entry->file = std::move(text);
        break;
      case Slot::version:
        f.entry->version = std::move(text);
        break;
      case Slot::at:
        f.entry->at = std::move(text);
        break;
      case Slot::ignored:
        break;
      default:
        mismatch(f, Json(std::move(text)), slot_of(f));
    }
    ++f.length;
    return true;
  }
  bool binary(Json::binary_t&) { return false; }

  bool start_object(std::size_t) { return start_container(true); }
  bool start_array(std::size_t) { return start_container(false); }

  bool key(Json::string_t& k) {
    Frame& f = top();
    switch (f.kind) {
      case Kind::manifest_object:
        if (k == "schemaVersion") return known_key(f, k, kSchemaVersionBit, Slot::schema_version);
        if (k == "photos") return known_key(f, k, kPhotosBit, Slot::photos);
        break;
      case Kind::entry_object:
        if (k == "file") return known_key(f, k, kFileBit, Slot::file);
        if (k == "version") return known_key(f, k, kVersionBit, Slot::version);
        if (k == "at") return known_key(f, k, kAtBit, Slot::at);
        break;
      case Kind::photos: {
        // Files this program wrote list ids in order, so the hint makes each insert constant
        // time; the map finds an id given twice.
        const size_t before = m_.photos.size();
        auto at = m_.photos.emplace_hint(m_.photos.end(), std::move(k), ManifestEntry{});
        if (m_.photos.size() == before) return duplicate(at->first);
        f.entry = &at->second;
        f.next = Slot::entry;
        return true;
      }
      default:
        break;
    }
    if (!f.others.insert(k)) return duplicate(k);
    f.next = Slot::ignored;
    return true;
  }

  bool end_object() {
    Frame& f = top();
    std::string fault = std::move(f.fault);
    if (f.kind == Kind::entry_object && fault.empty() && (f.seen & kFileBit) == 0) {
      fault = "missing field `file`";
    }
    return close(std::move(fault));
  }
  bool end_array() {
    Frame& f = top();
    std::string fault = std::move(f.fault);
    if (f.kind == Kind::manifest_array) {
      fault = array_fault(f.length, 2, 0, "Manifest", std::move(fault));
    } else if (f.kind == Kind::entry_array) {
      fault = array_fault(f.length, 3, 1, "ManifestEntry", std::move(fault));
    }
    return close(std::move(fault));
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (fault_.empty()) fault_ = ex.what();
    return false;
  }

 private:
  Frame& top() { return stack_[depth_]; }

  static Slot slot_of(const Frame& f) {
    switch (f.kind) {
      case Kind::manifest_array:
        return f.length == 0 ? Slot::schema_version : f.length == 1 ? Slot::photos : Slot::ignored;
      case Kind::entry_array:
        return f.length == 0   ? Slot::file
               : f.length == 1 ? Slot::version
               : f.length == 2 ? Slot::at
                               : Slot::ignored;
      case Kind::ignored:
        return Slot::ignored;
      default:
        return f.next;
    }
  }

  bool other_scalar(const Json& v) {
    Frame& f = top();
    if (const Slot s = slot_of(f); s != Slot::ignored) mismatch(f, v, s);
    ++f.length;
    return true;
  }

  static void mismatch(Frame& f, const Json& found, Slot s) {
    if (f.fault.empty()) f.fault = invalid_type(found, expected_of(s));
  }

  bool known_key(Frame& f, const std::string& k, uint8_t bit, Slot slot) {
    if ((f.seen & bit) != 0) return duplicate(k);
    f.seen |= bit;
    f.next = slot;
    return true;
  }

  bool duplicate(const std::string& k) {
    fault_ = "duplicate field `" + k + "`";
    return false;
  }

  // A positional record of `fields` fields of which the first `required` must be given.
  static std::string array_fault(size_t n, size_t fields, size_t required, std::string_view name,
                                 std::string element_fault) {
    if (n > fields) {
      return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
    }
    if (!element_fault.empty() || n >= required) return element_fault;
    return "invalid length " + std::to_string(n) + ", expected struct " + std::string(name) +
           " with " + std::to_string(fields) + " elements";
  }

  bool start_container(bool object) {
    Frame& f = top();
    const Slot s = slot_of(f);
    Kind kind = Kind::ignored;
    if (s == Slot::manifest) {
      kind = object ? Kind::manifest_object : Kind::manifest_array;
    } else if (s == Slot::entry) {
      kind = object ? Kind::entry_object : Kind::entry_array;
    } else if (s == Slot::photos && object) {
      kind = Kind::photos;
    } else if (s != Slot::ignored) {
      mismatch(f, object ? Json::object() : Json::array(), s);
    }
    return open(kind);
  }

  bool open(Kind kind) {
    if (depth_ >= kMaxJsonDepth) {
      fault_ = kJsonDepthFault;
      return false;
    }
    ManifestEntry* entry = top().entry;
    if (++depth_ == stack_.size()) stack_.emplace_back();
    Frame& f = stack_[depth_];
    f.kind = kind;
    f.next = Slot::ignored;
    f.seen = 0;
    f.length = 0;
    f.entry = entry;
    f.others.clear();
    f.fault.clear();
    return true;
  }

  // Ends the open frame; its record's fault, if any, becomes the first fault of the record
  // around it.
  bool close(std::string fault) {
    --depth_;
    Frame& parent = top();
    if (parent.fault.empty()) parent.fault = std::move(fault);
    ++parent.length;
    return true;
  }

  Manifest& m_;
  std::vector<Frame> stack_;
  size_t depth_ = 0;
  std::string fault_;  // what stopped the parse
};

// ---- reading the usual file: one pass over the bytes ----
//
// The files this program writes hold the object form alone, with known keys, plain numbers and
// strings, and ids in order. This reading takes such texts and nothing else: it gives up at
// anything it does not know (an unknown or escaped key, an array, any number but a plain
// schemaVersion, a \u escape beyond ASCII) and at every fault, and the reading above then
// reads the text with all its rules and messages. What it accepts, the reading above gives alike.
class QuickReader {
 public:
  explicit QuickReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(Manifest& m) {
    if (!take('{')) return false;
    bool version_seen = false;
    bool photos_seen = false;
    if (!take('}')) {
      do {
        const std::string_view k = key();
        if (k == "schemaVersion" && !version_seen) {
          version_seen = true;
          if (!u32(m.schema_version)) return false;
        } else if (k == "photos" && !photos_seen) {
          photos_seen = true;
          if (!photos(m.photos)) return false;
        } else {
          return false;
        }
      } while (take(','));
      if (!take('}')) return false;
    }
    blanks();
    return p_ == end_;
  }

 private:
  void blanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
      ++p_;
  }
  bool take(char c) {
    blanks();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool take_word(std::string_view word) {
    blanks();
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  // A key of plain ASCII and its colon; empty (no key of a record) for any other.
  std::string_view key() {
    if (!take('"')) return {};
    const char* start = p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
           static_cast<unsigned char>(*p_) < 0x80)
      ++p_;
    if (p_ == end_ || *p_ != '"') return {};
    const std::string_view k(start, static_cast<size_t>(p_ - start));
    ++p_;
    return take(':') ? k : std::string_view();
  }

  bool u32(uint32_t& out) {
    blanks();
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    uint64_t n = 0;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        n = n * 10 + static_cast<uint64_t>(*p_ - '0');
        if (n > 0xFFFFFFFFull) return false;
        ++p_;
      }
    }
    // A fraction, an exponent or a second leading zero.
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || (*p_ >= '0' && *p_ <= '9')))
      return false;
    out = static_cast<uint32_t>(n);
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool escape(std::string& out) {
    if (++p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    if (end_ - p_ < 4) return false;
    uint32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(*p_++);
      if (d < 0) return false;
      cp = cp << 4 | static_cast<uint32_t>(d);
    }
    // The escapes this program writes are of control characters; others go the full way.
    if (cp >= 0x80) return false;
    out += static_cast<char>(cp);
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    while (true) {
      // A run of bytes that stand for themselves. No byte of a UTF-8 sequence is a quotation
      // mark or a backslash, so a run is valid UTF-8 exactly when the text there is.
      const char* start = p_;
      bool ascii = true;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) {
        ascii = ascii && static_cast<unsigned char>(*p_) < 0x80;
        ++p_;
      }
      const std::string_view run(start, static_cast<size_t>(p_ - start));
      if (!ascii && !is_valid_utf8(run)) return false;
      out.append(run);
      if (p_ == end_) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\' || !escape(out)) return false;  // a control character or a bad escape
    }
  }

  bool entry(ManifestEntry& e) {
    if (!take('{')) return false;
    bool file_seen = false, version_seen = false, at_seen = false;
    do {
      const std::string_view k = key();
      if (k == "file" && !file_seen) {
        file_seen = true;
        if (!string(e.file)) return false;
      } else if (k == "version" && !version_seen) {
        version_seen = true;
        if (take_word("null")) continue;
        if (!string(e.version.emplace())) return false;
      } else if (k == "at" && !at_seen) {
        at_seen = true;
        if (!string(e.at)) return false;
      } else {
        return false;
      }
    } while (take(','));
    return take('}') && file_seen;
  }

  bool photos(std::map<std::string, ManifestEntry>& out) {
    if (!take('{')) return false;
    if (take('}')) return true;
    std::string id;
    do {
      if (!string(id) || !take(':')) return false;
      // In id order, as this program writes them, each insert at the hint takes constant time.
      const size_t before = out.size();
      auto at = out.emplace_hint(out.end(), std::move(id), ManifestEntry{});
      if (out.size() == before) return false;
      if (!entry(at->second)) return false;
    } while (take(','));
    return take('}');
  }

  const char* p_;
  const char* end_;
};

// ---- writing: the text from the map, into one buffer of the exact size ----

// Per byte, the bytes it takes inside a JSON string beyond its own: '"', '\\' and the control
// characters are escaped (\b \t \n \f \r, the others as \u00xx), every other byte stands for
// itself.
constexpr std::array<uint8_t, 256> kEscapeExtra = [] {
  std::array<uint8_t, 256> t{};
  for (size_t c = 0; c < 0x20; ++c)
    t[c] = 5;
  for (const unsigned char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'})
    t[c] = 1;
  return t;
}();

// Strings that are valid UTF-8 go as their bytes with the escapes above; any other as the JSON
// writer gives it, with U+FFFD for the bad bytes, which is seldom enough not to matter.
struct Measured {
  size_t size;  // with the quotation marks
  bool plain;   // valid UTF-8
};

Measured measure(std::string_view s) {
  size_t extra = 0;
  bool ascii = true;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    extra += kEscapeExtra[b];
    ascii = ascii && b < 0x80;
  }
  if (!ascii && !is_valid_utf8(s)) return {dump_compact(Json(std::string(s))).size(), false};
  return {s.size() + extra + 2, true};
}

// Counts the bytes of the text.
class SizeSink {
 public:
  void raw(std::string_view s) { size_ += s.size(); }
  void string(std::string_view s) { size_ += measure(s).size; }
  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
};

// Writes the text into a buffer that SizeSink measured.
class TextSink {
 public:
  explicit TextSink(char* at) : at_(at) {}
  void raw(std::string_view s) {
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  void string(std::string_view s) {
    const Measured m = measure(s);
    if (!m.plain) return raw(dump_compact(Json(std::string(s))));
    *at_++ = '"';
    if (m.size == s.size() + 2) {
      raw(s);
    } else {
      for (const char c : s)
        escaped(static_cast<unsigned char>(c));
    }
    *at_++ = '"';
  }
  char* end() const { return at_; }

 private:
  void escaped(unsigned char c) {
    if (kEscapeExtra[c] == 0) {
      *at_++ = static_cast<char>(c);
      return;
    }
    *at_++ = '\\';
    switch (c) {
      case '"':
      case '\\':
        *at_++ = static_cast<char>(c);
        return;
      case '\b':
        *at_++ = 'b';
        return;
      case '\t':
        *at_++ = 't';
        return;
      case '\n':
        *at_++ = 'n';
        return;
      case '\f':
        *at_++ = 'f';
        return;
      case '\r':
        *at_++ = 'r';
        return;
      default:
        break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    raw("u00");
    *at_++ = kHex[c >> 4];
    *at_++ = kHex[c & 0xF];
  }

  char* at_;
};

// One member of `photos` in the two-space layout, from the id's opening quote to the closing
// brace.
template <typename Sink>
void write_entry(std::string_view id, std::string_view file,
                 const std::optional<std::string>& version, std::string_view at, Sink& out) {
  out.string(id);
  out.raw(": {\n      \"file\": ");
  out.string(file);
  if (version) {
    out.raw(",\n      \"version\": ");
    out.string(*version);
  }
  out.raw(",\n      \"at\": ");
  out.string(at);
  out.raw("\n    }");
}

// The two-space layout of the JSON writer around the members of `photos`: `members(next)` writes
// them in order, calling `next()` before each.
template <typename Sink, typename Members>
void write_layout(uint32_t schema_version, bool no_photos, Sink& out, Members&& members) {
  out.raw("{\n  \"schemaVersion\": ");
  out.raw(std::to_string(schema_version));
  if (no_photos) {
    out.raw(",\n  \"photos\": {}\n}");
    return;
  }
  out.raw(",\n  \"photos\": {");
  bool first = true;
  members([&] {
    out.raw(first ? "\n    " : ",\n    ");
    first = false;
  });
  out.raw("\n  }\n}");
}

template <typename Sink>
void write_manifest(const Manifest& m, Sink& out) {
  write_layout(m.schema_version, m.photos.empty(), out, [&](auto&& next) {
    for (const auto& [id, e] : m.photos) {
      next();
      write_entry(id, e.file, e.version, e.at, out);
    }
  });
}

// The exact text of what `write` writes, in a buffer of its size.
template <typename Text, typename Write>
Text written(Write&& write) {
  SizeSink size;
  write(size);
  Text text;
  text.resize_and_overwrite(size.size(), [&](char* buffer, size_t) {
    TextSink sink(buffer);
    write(sink);
    return static_cast<size_t>(sink.end() - buffer);
  });
  return text;
}

// ---- the text this program writes, recognised ----
//
// A text that manifest_text wrote (and nothing else) is taken as it stands: its layout byte for
// byte, schemaVersion in plain digits, ids in strictly rising byte order, and strings without
// escapes or control characters that are valid UTF-8. Such a text is exactly manifest_text of
// its parse, so its entries can be views into it, and a merge can copy the entries it keeps.
// Strings with escapes are left to the parse: their text is not their value.
// What stands between two entries, and after the last.
constexpr char kBetweenEntries[] = ",\n    ";
constexpr char kAfterEntries[] = "\n  }\n}";
// The fewest bytes one entry takes in that text, its separator included.
constexpr size_t kLeastEntryBytes =
    std::string_view("\"\": {\n      \"file\": \"\",\n      \"at\": \"\"\n    },\n    ").size();

class CanonicalScan {
 public:
  explicit CanonicalScan(std::string_view text) : t_(text) {}

  // The entries' places, in `refs`.
  template <typename Refs>
  bool read(Refs& refs) {
    // Places are kept in 32 bits.
    if (t_.size() > UINT32_MAX) return false;
    if (!take("{\n  \"schemaVersion\": ") || !digits() || !take(",\n  \"photos\": {")) return false;
    if (take("}\n}")) return p_ == t_.size();
    if (!take("\n    ")) return false;
    std::string_view last_id;
    while (true) {
      std::string_view id, file, unused;
      if (!string(id) || !take(": {\n      \"file\": ") || !string(file)) return false;
      if (take(",\n      \"version\": ") && !string(unused)) return false;
      if (!take(",\n      \"at\": ") || !string(unused) || !take("\n    }")) return false;
      if (!refs.empty() && !(last_id < id)) return false;
      last_id = id;
      refs.push_back({place(id), static_cast<uint32_t>(id.size()), place(file),
                      static_cast<uint32_t>(file.size())});
      if (take(kBetweenEntries)) continue;
      return take(kAfterEntries) && p_ == t_.size();
    }
  }

 private:
  // A literal, compared as bytes of a size known where it is used.
  template <size_t N>
  bool take(const char (&s)[N]) {
    constexpr size_t n = N - 1;
    if (t_.size() - p_ < n || std::memcmp(t_.data() + p_, s, n) != 0) return false;
    p_ += n;
    return true;
  }

  // An unsigned 32-bit number as std::to_string writes it.
  bool digits() {
    const size_t start = p_;
    uint64_t n = 0;
    while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9' && p_ - start < 11) {
      n = n * 10 + static_cast<uint64_t>(t_[p_] - '0');
      ++p_;
    }
    const size_t len = p_ - start;
    return len > 0 && len <= 10 && (len == 1 || t_[start] != '0') && n <= 0xFFFFFFFFull;
  }

  bool string(std::string_view& out) {
    if (p_ >= t_.size() || t_[p_] != '"') return false;
    const size_t start = ++p_;
    bool ascii = true;
    // Eight bytes at a time while none is a quotation mark, a backslash or a control character.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    while (t_.size() - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, t_.data() + p_, 8);
      const uint64_t quote = w ^ (kOnes * '"');
      const uint64_t backslash = w ^ (kOnes * '\\');
      const uint64_t stops = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                              ((w - kOnes * 0x20) & ~w)) &
                             kHighs;
      if (stops == 0) {
        ascii = ascii && (w & kHighs) == 0;
        p_ += 8;
        continue;
      }
      // The lowest marked byte is a stop for certain (only bytes above a true one can be marked
      // wrongly); the bytes before it stand for themselves.
      const int first = std::countr_zero(stops) / 8;
      const uint64_t before = first == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * first);
      ascii = ascii && (w & kHighs & before) == 0;
      p_ += static_cast<size_t>(first);
      break;
    }
    while (p_ < t_.size()) {
      const auto b = static_cast<unsigned char>(t_[p_]);
      if (b == '"') {
        out = t_.substr(start, p_ - start);
        ++p_;
        return ascii || is_valid_utf8(out);
      }
      if (b < 0x20 || b == '\\') return false;
      ascii = ascii && b < 0x80;
      ++p_;
    }
    return false;
  }

  uint32_t place(std::string_view part) const {
    return static_cast<uint32_t>(part.data() - t_.data());
  }

  std::string_view t_;
  size_t p_ = 0;
};

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  Manifest m;
  // A file without the key is read as version 0; the next save writes 1.
  m.schema_version = 0;
  if (QuickReader(text).read(m)) return m;
  m = Manifest{};
  m.schema_version = 0;
  ManifestReader reader(m);
  if (auto r = sax_parse_strict(text, reader); !r) return fail(r.error());
  if (!reader.record_fault().empty()) return fail(reader.record_fault());
  return m;
}

std::string manifest_text(const Manifest& m) {
  return written<std::string>([&](auto& sink) { write_manifest(m, sink); });
}

namespace {

Manifest manifest_from(const Result<std::string>& text) {
  // A text that is not UTF-8 fails the parse: both readings check every string, and no other
  // byte beyond ASCII may stand in JSON.
  if (!text) return Manifest{};
  auto m = parse_manifest(*text);
  return m ? std::move(*m) : Manifest{};
}

}  // namespace

Manifest load_manifest(const std::filesystem::path& folder) {
  return manifest_from(read_whole_file(folder / kManifestFile));
}

LoadedManifest::LoadedManifest(Manifest m) : parsed_(std::move(m)) {
  refs_.reserve(parsed_.photos.size());
  for (const auto& [id, e] : parsed_.photos) {
    refs_.push_back({static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(id.size()),
                     static_cast<uint32_t>(names_.size() + id.size()),
                     static_cast<uint32_t>(e.file.size())});
    names_ += id;
    names_ += e.file;
  }
}

LoadedManifest LoadedManifest::from_text(LargeBuffer text) {
  LoadedManifest loaded;
  // Room for as many entries as the text could hold, so the index is never moved while it
  // grows; what is never touched costs no memory.
  loaded.refs_.reserve(text.size() / kLeastEntryBytes + 1);
  if (CanonicalScan(text.view()).read(loaded.refs_)) {
    loaded.text_ = std::move(text);
    loaded.from_text_ = true;
    return loaded;
  }
  auto m = parse_manifest(text.view());
  return LoadedManifest(m ? std::move(*m) : Manifest{});
}

size_t LoadedManifest::lower_bound(std::string_view id) const {
  size_t lo = 0, hi = refs_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (this->id(mid) < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::optional<std::string_view> LoadedManifest::file_of(std::string_view id) const {
  const size_t i = lower_bound(id);
  if (i == refs_.size() || this->id(i) != id) return std::nullopt;
  return file(i);
}

std::optional<std::string_view> LoadedManifest::text() const {
  if (!from_text_) return std::nullopt;
  return text_.view();
}

Manifest LoadedManifest::manifest() && {
  Manifest m;
  if (from_text_) {
    m = parse_manifest(text_.view()).value_or(Manifest{});
  } else {
    m = std::move(parsed_);
  }
  *this = LoadedManifest();
  return m;
}

namespace {

LoadedManifest load_from(const std::filesystem::path& file) {
  auto text = read_whole_file_large(file);
  return text ? LoadedManifest::from_text(std::move(*text)) : LoadedManifest();
}

}  // namespace

void LoadedManifests::load(const std::filesystem::path& dest_dir, const std::string& folder_name) {
  if (manifests.contains(folder_name)) return;
  manifests.emplace(folder_name, load_from(dest_dir / folder_name / kManifestFile));
}

// A loaded text in the writer's form with a folder's additions merged in: the kept entries are
// copied from the text in runs, and only the added ones are written, into one buffer of the
// exact size. The bytes are those manifest_text writes for the merged manifest.
class ManifestSplice {
 public:
  ManifestSplice(const LoadedManifest& old, const std::vector<ManifestAddition>& list,
                 std::string_view at)
      : old_(old), at_(at) {
    // By id, the later of two additions for one id winning.
    std::map<std::string_view, const ManifestAddition*> by_id;
    for (const auto& a : list)
      by_id[a.photo_id] = &a;
    added_.reserve(by_id.size());
    for (const auto& [id, a] : by_id)
      added_.push_back(a);
  }

  // The new text, as pieces to be written one after the other: the written parts, and the runs
  // of kept entries in the loaded text, which is not copied. The pieces last as long as this.
  std::vector<std::string_view> pieces() {
    PieceSink sink;
    write(sink);
    written_ = std::move(sink.written);
    std::vector<std::string_view> out;
    size_t from = 0;
    for (const auto& [at, run] : sink.kept) {
      out.push_back(std::string_view(written_).substr(from, at - from));
      out.push_back(run);
      from = at;
    }
    out.push_back(std::string_view(written_).substr(from));
    return out;
  }

 private:
  // Writes into one text, and notes where each kept run goes in it.
  struct PieceSink {
    std::string written;
    std::vector<std::pair<size_t, std::string_view>> kept;
    void raw(std::string_view s) { written += s; }
    void string(std::string_view s) {
      SizeSink size;
      size.string(s);
      const size_t at = written.size();
      written.resize(at + size.size());
      TextSink(written.data() + at).string(s);
    }
    void copy(std::string_view run) { kept.emplace_back(written.size(), run); }
  };

  template <typename Sink>
  void write(Sink& out) const {
    const size_t n = old_.size();
    write_layout(1, n == 0 && added_.empty(), out, [&](auto&& next) {
      size_t i = 0;
      for (const ManifestAddition* a : added_) {
        // The kept entries before this one, as one run of the text.
        const size_t j = old_.lower_bound(a->photo_id);
        copy_run(i, j, next, out);
        next();
        write_entry(a->photo_id, a->file, a->version, at_, out);
        i = j < n && old_.id(j) == a->photo_id ? j + 1 : j;
      }
      copy_run(i, n, next, out);
    });
  }

  // The text of entries [from, to): from the first one's opening quote to the closing brace of
  // the last, which stands just before what follows it.
  template <typename Next, typename Sink>
  void copy_run(size_t from, size_t to, Next&& next, Sink& out) const {
    if (from >= to) return;
    next();
    const std::string_view text = old_.text_.view();
    const size_t begin = old_.refs_[from].id_at - 1;
    const size_t end = to < old_.size() ? old_.refs_[to].id_at - 1 - (sizeof kBetweenEntries - 1)
                                        : text.size() - (sizeof kAfterEntries - 1);
    out.copy(text.substr(begin, end - begin));
  }

  const LoadedManifest& old_;
  std::string_view at_;
  std::vector<const ManifestAddition*> added_;
  std::string written_;
};

void save_manifests(const std::filesystem::path& dest_dir, std::string_view at,
                    const ManifestAdditions& additions, LoadedManifests loaded) {
  for (const auto& [folder_name, list] : additions) {
    if (list.empty()) continue;
    const std::filesystem::path file = dest_dir / folder_name / kManifestFile;
    // The file is read afresh, as it may have changed since the run's start; where it holds the
    // very text loaded then, that load serves, and the file is only compared, piece by piece.
    LoadedManifest current;
    const auto earlier = loaded.manifests.find(folder_name);
    if (earlier != loaded.manifests.end() && earlier->second.text() &&
        file_holds(file, *earlier->second.text()).value_or(false)) {
      current = std::move(earlier->second);
    } else {
      current = load_from(file);
    }
    // Replaced, not rewritten in place: a full disk or a quit mid-write keeps the old record.
    if (current.text()) {
      ManifestSplice splice(current, list, at);
      (void)replace_whole_file(file, splice.pieces());
      continue;
    }
    Manifest m = std::move(current).manifest();
    m.schema_version = 1;
    for (const auto& a : list) {
      m.photos[a.photo_id] = ManifestEntry{a.file, a.version, std::string(at)};
    }
    (void)replace_whole_file(file, manifest_text(m));
  }
}

}  // namespace tw
