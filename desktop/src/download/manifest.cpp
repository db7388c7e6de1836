#include "download/manifest.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/file_io.hpp"
#include "platform/text.hpp"

namespace tw {
namespace {

// ---- reading: the strict parse, then the records ----
//
// The parse's own faults (syntax, a key given twice anywhere, depth) come first; then the
// records are read in text order, and the first fault met is the one given.

Status read_u32(const Json& v, uint32_t& out) {
  if (!v.is_number_unsigned() || v.get<uint64_t>() > 0xFFFFFFFFull) {
    return fail(invalid_type(v, "u32"));
  }
  out = static_cast<uint32_t>(v.get<uint64_t>());
  return {};
}

Status read_entry(const Json& v, ManifestEntry& e) {
  const std::array<FieldSpec, 3> fields{{
      {"file", true, [&](const Json& x) { return read_string(x, e.file); }},
      {"version", false, [&](const Json& x) { return read_opt_string(x, e.version); }},
      {"at", false, [&](const Json& x) { return read_string(x, e.at); }},
  }};
  return read_record(v, "ManifestEntry", fields);
}

Status read_photos(const Json& v, std::map<std::string, ManifestEntry>& out) {
  if (!v.is_object()) return fail(invalid_type(v, "a map"));
  std::map<std::string, ManifestEntry> photos;
  for (const auto& [id, value] : v.items()) {
    ManifestEntry e;
    if (auto r = read_entry(value, e); !r) return r;
    // Ids mostly come in order, so the hint makes each insert constant time; the parse has
    // refused an id given twice already.
    photos.emplace_hint(photos.end(), id, std::move(e));
  }
  out = std::move(photos);
  return {};
}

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
// A text is taken as it stands when it is manifest_text's layout byte for byte, with
// schemaVersion in plain digits, ids in strictly rising byte order, and strings that are valid
// UTF-8 and hold no escape. Such a text is exactly manifest_text of its parse, so its entries can
// be views into it, and a merge can copy the entries it keeps. A string with an escape (one that
// holds a '"', a backslash or a control character) is left to the parse, though manifest_text wrote
// it: its text is not its value, so a view into it would not be the id or name.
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
  auto value = parse_strict(text);
  if (!value) return fail(value.error());
  Manifest m;
  // A file without the key is read as version 0; the next save writes 1.
  m.schema_version = 0;
  const std::array<FieldSpec, 2> fields{{
      {"schemaVersion", false, [&](const Json& x) { return read_u32(x, m.schema_version); }},
      {"photos", false, [&](const Json& x) { return read_photos(x, m.photos); }},
  }};
  if (auto r = read_record(*value, "Manifest", fields); !r) return fail(r.error());
  return m;
}

std::string manifest_text(const Manifest& m) {
  return written<std::string>([&](auto& sink) { write_manifest(m, sink); });
}

namespace {

Manifest manifest_from(const Result<std::string>& text) {
  // A text that is not UTF-8 fails the parse: it checks every string, and no other byte beyond
  // ASCII may stand in JSON.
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
