/*
 * Tests the manifest kept in each download folder: how it is written, how it is read, and how it
 * is loaded from and merged back into files. The writer gives one fixed layout with two-space
 * indents and entries in key order. The reader also takes other forms with the same meaning, and
 * for bad text it reports one exact message, the first fault in text order. A run loads each
 * folder's manifest at its start and saves additions at its end, and the save merges into the
 * file's contents at that moment. The randomized tests check two things: a LoadedManifest kept as
 * raw text agrees with a full parse, and a merge that copies kept text gives the same bytes as
 * writing every entry.
 */
#include "download/manifest.hpp"

#include <array>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace tw {
namespace {

// The writer's exact bytes for kTwo. The quote, backslash and newline are escaped, but "/" is not.
// Entry 202 has no version, so it has no "version" line, and its empty at is still written.
constexpr std::string_view kTwoEntries =
    "{\n"
    "  \"schemaVersion\": 1,\n"
    "  \"photos\": {\n"
    "    \"101\": {\n"
    "      \"file\": \"1_Caf\xc3\xa9 \\\"x\\\".jpg\",\n"
    "      \"version\": \"abc\",\n"
    "      \"at\": \"2025-03-01 14:05:09\"\n"
    "    },\n"
    "    \"202\": {\n"
    "      \"file\": \"2_a/b\\\\c\\n.mp4\",\n"
    "      \"at\": \"\"\n"
    "    }\n"
    "  }\n"
    "}";

// Each entry is id → {file, version, at}. A version of std::nullopt is written by leaving the key
// out.
const Manifest kTwo{1,
                    {{"101", {"1_Caf\xc3\xa9 \"x\".jpg", "abc", "2025-03-01 14:05:09"}},
                     {"202", {"2_a/b\\c\n.mp4", std::nullopt, ""}}}};

TEST(Manifest, WritesTheTwoSpaceLayout) {
  EXPECT_EQ(manifest_text(kTwo), kTwoEntries);
  // With no photos, the writer still gives schemaVersion 1 and closes photos as {} on the same
  // line.
  EXPECT_EQ(manifest_text(Manifest{}), "{\n  \"schemaVersion\": 1,\n  \"photos\": {}\n}");
}

TEST(Manifest, ReadsWhatItWrites) {
  auto m = parse_manifest(kTwoEntries);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, kTwo);
}

// Golden files sit under the source tree, so the expected bytes are checked against a file rather
// than a literal.
std::string golden(std::string_view name) {
  return test::read_file(std::filesystem::path(TW_SOURCE_DIR) / "tests/download/golden" / name);
}

// Escapes of every kind, bytes beyond ASCII, DEL (not escaped), an empty version, and ids whose
// byte order is not their numeric one.
const Manifest kTricky{
    1,
    {{"9", {"9_plain.jpg", "abc", "2025-03-01 14:05:09"}},
     {"10", {"10_\"quoted\" back\\slash /slash.jpg", std::nullopt, ""}},
     {"11",
      {std::string("c\0\x01\x02\x03\x04\x05\x06\x07\b\t\n\x0b\f\r\x0e\x0f\x10\x11\x12\x13\x14\x15"
                   "\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f.jpg",
                   38),
       "", "t"}},
     {"Z", {"Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7.jpg", "v\xc3\xa9", "2025"}},
     {"a\xc3\xa9", {"x.png", std::nullopt, "2025-12-31 23:59:59"}}}};

TEST(Manifest, WritesTheGoldenBytes) {
  const std::string text = golden("manifest-written.json");
  EXPECT_EQ(manifest_text(kTricky), text);
  auto back = parse_manifest(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, kTricky);
  // Bytes that are not UTF-8 are written as U+FFFD.
  EXPECT_EQ(
      manifest_text(Manifest{1, {{"1", {"bad\xff.jpg", std::nullopt, "\xc3"}}}}),
      "{\n  \"schemaVersion\": 1,\n  \"photos\": {\n    \"1\": {\n"
      "      \"file\": \"bad\xef\xbf\xbd.jpg\",\n      \"at\": \"\xef\xbf\xbd\"\n    }\n  }\n}");
}

// Texts this program would not write, which mean the same as the one it does.
TEST(Manifest, ReadsOtherFormsAlike) {
  const std::array texts{
      std::string(
          R"({"photos":{"202":{"at":"","file":"2_a/b\\c\n.mp4"},)"
          R"("101":{"file":"1_Caf\u00e9 \"x\".jpg","version":"abc","at":"2025-03-01 14:05:09"}},)"
          R"("schemaVersion":1})"),
      std::string(R"([1,{"101":["1_Caf\u00e9 \"x\".jpg","abc","2025-03-01 14:05:09"],)"
                  R"("202":["2_a\/b\\c\u000a.mp4",null,""]}])"),
      std::string(R"({"schemaVersion":1,"photos":{"101":{"\u0066ile":"1_Caf)"
                  "\xc3\xa9"
                  R"( \"x\".jpg","version":"abc","at":"2025-03-01 14:05:09","extra":[{}]},)"
                  R"("202":{"file":"2_a/b\\c\n.mp4","version":null}},"more":{"photos":5}})"),
      std::string("\r\n\t ") + std::string(kTwoEntries) + " \n",
  };
  for (const auto& text : texts) {
    auto m = parse_manifest(text);
    ASSERT_TRUE(m) << text << ": " << m.error();
    EXPECT_EQ(*m, kTwo) << text;
  }
}

TEST(Manifest, ReaderRules) {
  struct Case {
    std::string text;
    std::optional<Manifest> want;  // none: the text is refused with `fault`
    std::string_view fault;
  };
  // An entry with only file reads as having no version and an empty at. Absent or null fields take
  // those defaults.
  const Manifest one{7, {{"1", {"a.jpg", std::nullopt, ""}}}};
  // Inside an object this is 1 + 127 = 128 nested levels and is accepted. Wrapping it in one more
  // array, 129 levels, hits the recursion limit.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  // Among the boundaries, 4294967295 is the largest u32 accepted and one more is refused. A byte
  // order mark is refused at column 1. A NUL after the document is named at column 3.
  const std::array cases{
      Case{R"({"schemaVersion":7,"photos":{"1":{"file":"a.jpg"}}})", one, ""},
      Case{R"({"photos":{"1":{"file":"a.jpg","version":null,"x":1}},"schemaVersion":7,"y":[]})",
           one, ""},
      Case{R"([7,{"1":["a.jpg",null,""]}])", one, ""},
      Case{R"({})", Manifest{0, {}}, ""},
      Case{R"({"photos":{}})", Manifest{0, {}}, ""},
      Case{R"([4294967295])", Manifest{4294967295u, {}}, ""},
      Case{"{\"x\":" + deep + "}", Manifest{0, {}}, ""},
      Case{"\xEF\xBB\xBF{}", std::nullopt, "expected value at line 1 column 1"},
      Case{std::string("{}\0x", 4), std::nullopt, "unexpected NUL byte at line 1 column 3"},
      Case{R"({}x)", std::nullopt,
           "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while "
           "parsing value - invalid literal; last read: '{}x'; expected end of input"},
      Case{"{\"photos\":{\"1\":{\"file\":\"\xff\"}}}", std::nullopt,
           "[json.exception.parse_error.101] parse error at line 1, column 25: syntax error while "
           "parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xff'"},
      Case{"{\"x\":[" + deep + "]}", std::nullopt, "recursion limit exceeded"},
      Case{R"({"photos":{"1":{"version":"v"}}})", std::nullopt, "missing field `file`"},
      Case{R"({"photos":{"1":{"file":"a"},"1":{"file":"b"}}})", std::nullopt,
           "duplicate field `1`"},
      Case{R"({"schemaVersion":1,"schemaVersion":1})", std::nullopt,
           "duplicate field `schemaVersion`"},
      Case{R"({"photos":{"1":{"file":"a","x":1,"x":2}}})", std::nullopt, "duplicate field `x`"},
      Case{R"({"a":[{"b":1,"b":2}]})", std::nullopt, "duplicate field `b`"},
      Case{R"({"schemaVersion":-1})", std::nullopt, "invalid type: integer `-1`, expected u32"},
      Case{R"({"schemaVersion":4294967296})", std::nullopt,
           "invalid type: integer `4294967296`, expected u32"},
      Case{R"({"schemaVersion":"1"})", std::nullopt, "invalid type: string \"1\", expected u32"},
      Case{R"({"schemaVersion":1.0})", std::nullopt,
           "invalid type: floating point `1.0`, expected u32"},
      Case{R"({"photos":[]})", std::nullopt, "invalid type: sequence, expected a map"},
      Case{R"({"photos":{"1":{"file":5}}})", std::nullopt,
           "invalid type: integer `5`, expected a string"},
      Case{R"({"photos":{"1":{"file":"a","version":{}}}})", std::nullopt,
           "invalid type: map, expected a string"},
      Case{R"({"photos":{"1":{"file":"a"},"2":true}})", std::nullopt,
           "invalid type: boolean `true`, expected struct ManifestEntry"},
      Case{R"(null)", std::nullopt, "invalid type: null, expected struct Manifest"},
      Case{R"({"photos":{"1":[]}})", std::nullopt,
           "invalid length 0, expected struct ManifestEntry with 3 elements"},
      Case{R"({"photos":{"1":["a",null,"",3]}})", std::nullopt,
           "invalid length 4, expected fewer elements in array"},
      // The first fault in text order is the one given.
      Case{R"({"photos":{"1":{"at":"x"},"2":{"file":1}}})", std::nullopt, "missing field `file`"},
      Case{R"({"photos":5,"schemaVersion":{}})", std::nullopt,
           "invalid type: integer `5`, expected a map"},
      // A positional record's length goes before its elements.
      Case{R"([-1,{},3])", std::nullopt, "invalid length 3, expected fewer elements in array"},
      // A fault of the text goes before a fault of the records found earlier.
      Case{R"({"photos":{"1":{"file":5},"1":{"file":"b"}}})", std::nullopt, "duplicate field `1`"},
      Case{R"({"photos":{"1":{"file":5}}} x)", std::nullopt,
           "[json.exception.parse_error.101] parse error at line 1, column 29: syntax error while "
           "parsing value - invalid literal; last read: '5}}} x'; expected end of input"},
  };
  // Each case must either parse to want exactly or fail with exactly its fault text, so message
  // wording is part of the contract.
  for (const auto& [text, want, fault] : cases) {
    auto got = parse_manifest(text);
    if (want) {
      ASSERT_TRUE(got) << text << ": " << got.error();
      EXPECT_EQ(*got, *want) << text;
    } else {
      ASSERT_FALSE(got) << text;
      EXPECT_EQ(got.error(), fault) << text;
    }
  }
}

// Each folder's manifest is the file .tarnwick-manifest.json inside it. put creates the folder
// first, so a test can write into a fresh path.
struct ManifestFiles : ::testing::Test {
  test::TempDir dest;
  std::filesystem::path manifest(std::string_view folder) const {
    return dest / folder / ".tarnwick-manifest.json";
  }
  void put(std::string_view folder, std::string_view text) const {
    std::filesystem::create_directories(dest / folder);
    test::write_file(manifest(folder), text);
  }
};

// Every failure to read gives the default rather than an error: a missing folder, a byte order
// mark, trailing text, an entry without file, bad UTF-8, and a directory where the file should be.
TEST_F(ManifestFiles, UnreadableFilesLoadAsTheDefault) {
  EXPECT_EQ(load_manifest(dest / "missing"), Manifest{});
  for (std::string_view text : {"\xEF\xBB\xBF{}", "{} x", "{\"photos\":{\"1\":{}}}",
                                "{\"photos\":{\"1\":{\"file\":\"\xff\"}}}"}) {
    put("a", text);
    EXPECT_EQ(load_manifest(dest / "a"), Manifest{}) << text;
  }
  std::filesystem::create_directories(manifest("dir"));
  EXPECT_EQ(load_manifest(dest / "dir"), Manifest{});
}

// This shows the merge rules. For the same id an addition replaces the whole entry, so 101 loses
// v0 because its addition has no version, and both take the save's at text t1. Entries not added
// keep their old at. Unknown fields are dropped and schemaVersion becomes 1. Of two additions for
// 404, the later one wins. An unreadable file counts as empty.
TEST_F(ManifestFiles, SaveMergesIntoEachFolder) {
  put("keep", R"({"schemaVersion":7,"photos":{"101":{"file":"old.png","version":"v0","at":"t0"},)"
              R"("303":{"file":"3_x.gif","at":"t0","extra":true}},"top":1})");
  put("broken", "{not json");
  put("untouched", "  {\"schemaVersion\": 3}  ");
  std::filesystem::create_directories(dest / "fresh");
  save_manifests(
      dest.path(), "t1",
      {{"keep",
        {{"101", "1_new.jpg", std::nullopt}, {"404", "4_a.jpg", "v4"}, {"404", "4_b.jpg", "v5"}}},
       {"broken", {{"9", "9_x.jpg", "v"}}},
       {"fresh", {{"1", "1_y.mov", std::nullopt}}},
       {"untouched", {}},
       {"no-such-folder", {{"1", "1.jpg", std::nullopt}}}});
  EXPECT_EQ(test::read_file(manifest("keep")),
            "{\n  \"schemaVersion\": 1,\n  \"photos\": {\n"
            "    \"101\": {\n      \"file\": \"1_new.jpg\",\n      \"at\": \"t1\"\n    },\n"
            "    \"303\": {\n      \"file\": \"3_x.gif\",\n      \"at\": \"t0\"\n    },\n"
            "    \"404\": {\n      \"file\": \"4_b.jpg\",\n      \"version\": \"v5\",\n"
            "      \"at\": \"t1\"\n    }\n  }\n}");
  EXPECT_EQ(load_manifest(dest / "broken"), (Manifest{1, {{"9", {"9_x.jpg", "v", "t1"}}}}));
  EXPECT_EQ(load_manifest(dest / "fresh"), (Manifest{1, {{"1", {"1_y.mov", std::nullopt, "t1"}}}}));
  // An empty list of additions leaves the file byte for byte, untidy spacing included. A folder
  // that does not exist is not created.
  EXPECT_EQ(test::read_file(manifest("untouched")), "  {\"schemaVersion\": 3}  ");
  EXPECT_FALSE(std::filesystem::exists(dest / "no-such-folder"));
}

// A run loads its folders' manifests at its start and saves at its end; the save merges into each
// file as it stands then.
TEST_F(ManifestFiles, SaveMergesIntoTheFileAsItIsAtTheEnd) {
  struct Case {
    std::string_view folder;
    std::optional<std::string> at_start;  // none: no file
    std::optional<std::string> at_end;
    Manifest want;
  };
  // Every folder gains entry 9 with at "t". Each want is the file's end state, read as the reader
  // would, plus that entry.
  const ManifestEntry added{"9.jpg", std::nullopt, "t"};
  const Manifest one_read{1, {{"1", {"1.jpg", std::nullopt, ""}}}};
  const std::string one = manifest_text(one_read);
  // The same size and layout, another file name: only the bytes tell them apart.
  const std::string one_other = manifest_text(Manifest{1, {{"1", {"1.png", std::nullopt, ""}}}});
  const std::string two = R"({"photos":{"2":{"file":"2.jpg"}}})";
  const std::array cases{
      Case{"unchanged", one, one, {1, {{"1", {"1.jpg", std::nullopt, ""}}, {"9", added}}}},
      Case{"changed", one, two, {1, {{"2", {"2.jpg", std::nullopt, ""}}, {"9", added}}}},
      Case{"same size", one, one_other, {1, {{"1", {"1.png", std::nullopt, ""}}, {"9", added}}}},
      Case{"removed", one, std::nullopt, {1, {{"9", added}}}},
      Case{"made", std::nullopt, one, {1, {{"1", {"1.jpg", std::nullopt, ""}}, {"9", added}}}},
      Case{"unreadable", "{broken", "{broken", {1, {{"9", added}}}},
      Case{"other form", two, two, {1, {{"2", {"2.jpg", std::nullopt, ""}}, {"9", added}}}},
  };
  ManifestAdditions additions;
  for (const auto& c : cases) {
    std::filesystem::create_directories(dest / c.folder);
    if (c.at_start) put(c.folder, *c.at_start);
    additions[std::string(c.folder)] = {{"9", "9.jpg", std::nullopt}};
  }
  // Loading happens here, before the files change. "unchanged" is in the writer's form and is kept
  // as text; "other form" is parsed.
  LoadedManifests loaded;
  for (const auto& c : cases)
    loaded.load(dest.path(), std::string(c.folder));
  // A text in the writer's own form is kept as read, its entries seen in it.
  EXPECT_TRUE(loaded.manifests.at("unchanged").text());
  EXPECT_EQ(loaded.manifests.at("unchanged").file_of("1"), "1.jpg");
  EXPECT_FALSE(loaded.manifests.at("other form").text());
  EXPECT_EQ(loaded.manifests.at("other form").file_of("2"), "2.jpg");
  // Only folders whose end text differs from their start are touched: rewritten, or deleted where
  // at_end is none.
  for (const auto& c : cases) {
    if (c.at_end == c.at_start) continue;
    if (c.at_end) {
      put(c.folder, *c.at_end);
    } else {
      std::filesystem::remove(manifest(c.folder));
    }
  }
  // The save takes the loaded manifests by move. Its output must match each file's end state, not
  // the state seen at the load.
  save_manifests(dest.path(), "t", additions, std::move(loaded));
  for (const auto& c : cases) {
    EXPECT_EQ(test::read_file(manifest(c.folder)), manifest_text(c.want)) << c.folder;
  }
}

// Random manifests and additions; `seed` makes each run the same.
struct RandomManifests {
  std::mt19937 random;
  explicit RandomManifests(uint32_t seed) : random(seed) {}

  // Uniform in [0, n-1]. n must be at least 1, since n - 1 would wrap for zero.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }
  // The length is uniform in 0..max_length, so empty texts occur.
  std::string text(std::string_view alphabet, size_t max_length) {
    std::string out;
    for (size_t n = below(max_length + 1); n > 0; --n)
      out += pick(alphabet);
    return out;
  }
  // Mostly what the program writes; now and then a character that the writer escapes, and
  // characters beyond ASCII (é, 日) in whole.
  std::string text(size_t max_length) {
    std::string out;
    for (size_t n = below(max_length + 1); n > 0; --n) {
      // With k in 0..99, k = 0 or 1 (2%) adds an escaped character, and k = 2..5 (4%) adds a two-
      // or three-byte character. Every other value adds a plain character.
      const size_t k = below(100);
      if (k < 2) {
        out += pick("\"\\\n\x01");
      } else if (k < 6) {
        out += below(2) == 0 ? "\xc3\xa9" : "\xe6\x97\xa5";
      } else {
        out += pick("abcXYZ019 _-.()/");
      }
    }
    return out;
  }
  char pick(std::string_view from) { return from[below(from.size())]; }
  // Up to six digits, possibly empty, and about one in twenty ends in é. Ids are therefore often
  // not numbers, and some are the empty string.
  std::string id() { return text("0123456789", 6) + (below(20) == 0 ? "\xc3\xa9" : ""); }
  ManifestEntry entry() {
    // The version is present half the time, so both the written and the omitted "version" lines
    // occur.
    ManifestEntry e{text(12) + ".jpg", std::nullopt, text("0123456789-: ", 8)};
    if (below(2) == 0) e.version = text(5);
    return e;
  }
  Manifest manifest(size_t max_entries) {
    // The schema version is 1 two times in three, otherwise 0..9. The save must still write 1.
    Manifest m{static_cast<uint32_t>(below(3) == 0 ? below(10) : 1), {}};
    for (size_t n = below(max_entries + 1); n > 0; --n)
      m.photos[id()] = entry();
    return m;
  }
  std::vector<ManifestAddition> additions(const Manifest& m, size_t max) {
    std::vector<ManifestAddition> out;
    // Between 1 and max additions are made. A list is never empty.
    for (size_t n = 1 + below(max); n > 0; --n) {
      ManifestEntry e = entry();
      // Ids the manifest holds, and ids new to it; some twice.
      std::string id = id_of(m);
      // One in five reuses an id already in the list. The expected manifest applies the list in
      // order, so the later addition must win.
      if (!out.empty() && below(5) == 0) id = out[below(out.size())].photo_id;
      out.push_back({id, e.file, e.version});
    }
    return out;
  }
  // Half the time this gives a new id, otherwise an existing key picked by position in map order.
  std::string id_of(const Manifest& m) {
    if (m.photos.empty() || below(2) == 0) return id();
    auto it = m.photos.begin();
    std::advance(it, static_cast<ptrdiff_t>(below(m.photos.size())));
    return it->first;
  }
  // A few bytes changed, dropped or doubled.
  std::string damaged(std::string text) {
    for (size_t n = 1 + below(3); n > 0 && !text.empty(); --n) {
      const size_t at = below(text.size());
      switch (below(3)) {
        case 0:
          text[at] = pick("\"\\,:{}[] \n\t09aZ\x01\xc3\xff");
          break;
        case 1:
          text.erase(at, 1 + below(4));
          break;
        default:
          text.insert(at, text.substr(at, 1 + below(8)));
      }
    }
    return text;
  }
};

// Reads entries by index. Comparing this with the Manifest overload requires the loaded order to
// equal the map's key order.
std::vector<std::pair<std::string, std::string>> entries_of(const LoadedManifest& m) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < m.size(); ++i)
    out.emplace_back(m.id(i), m.file(i));
  return out;
}

std::vector<std::pair<std::string, std::string>> entries_of(const Manifest& m) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [id, e] : m.photos)
    out.emplace_back(id, e.file);
  return out;
}

// The copy has exactly the text's size and no terminator, so the loaded reader cannot rely on one.
LargeBuffer buffer_of(std::string_view text) {
  LargeBuffer b(text.size());
  text.copy(b.data(), text.size());
  return b;
}

// A loaded text means what the reader reads from it, whether it is kept as read (only when it is
// exactly what the writer writes) or parsed.
TEST(LoadedManifest, SeesWhatTheReaderReads) {
  // The seed is fixed and the text is damaged every other round. A refused text is compared as the
  // empty Manifest.
  RandomManifests r(20250301);
  size_t kept = 0, parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string written = manifest_text(r.manifest(6));
    const std::string text = round % 2 == 0 ? written : r.damaged(written);
    const LoadedManifest loaded = LoadedManifest::from_text(buffer_of(text));
    const auto read = parse_manifest(text);
    EXPECT_EQ(entries_of(loaded), entries_of(read.value_or(Manifest{}))) << text;
    // Text is kept as read only when it is exactly what the writer gives. Parsing it and writing
    // again must return the same bytes.
    if (loaded.text()) {
      ++kept;
      EXPECT_EQ(*loaded.text(), text);
      ASSERT_TRUE(read) << text;
      EXPECT_EQ(manifest_text(*read), text);
    } else {
      ++parsed;
    }
    for (const auto& [id, file] : entries_of(read.value_or(Manifest{}))) {
      EXPECT_EQ(loaded.file_of(id), file) << text;
    }
    EXPECT_FALSE(loaded.contains("no such id")) << text;
  }
  // Both ways were taken often.
  EXPECT_GT(kept, 500u);
  EXPECT_GT(parsed, 500u);
}

// The save writes what the whole writer writes for the merged manifest, whether it copies the
// kept entries from the loaded text or writes them all.
TEST_F(ManifestFiles, MergedTextIsTheWholeWritersText) {
  RandomManifests r(7);
  size_t kept = 0;
  for (int round = 0; round < 400; ++round) {
    // Every tenth round starts from an empty manifest.
    const Manifest before = r.manifest(round % 10 == 0 ? 0 : 40);
    const std::string folder = "f" + std::to_string(round);
    put(folder, manifest_text(before));
    const auto list = r.additions(before, 6);
    Manifest want = before;
    // The expected result has schema 1, and additions are applied in list order with the save's at
    // text. That text contains quotes, so it must be escaped the same way on both paths.
    want.schema_version = 1;
    for (const auto& a : list)
      want.photos[a.photo_id] = ManifestEntry{a.file, a.version, "at \"now\""};

    LoadedManifests loaded;
    loaded.load(dest.path(), folder);
    if (loaded.manifests.at(folder).text()) ++kept;
    // First the save merges using the manifest loaded before it.
    save_manifests(dest.path(), "at \"now\"", {{folder, list}}, std::move(loaded));
    ASSERT_EQ(test::read_file(manifest(folder)), manifest_text(want)) << round;
    // Read afresh at the save, without a load.
    put(folder, manifest_text(before));
    // With no loaded manifests passed, the save reads the file itself. It must give the same bytes
    // as the save before.
    save_manifests(dest.path(), "at \"now\"", {{folder, list}});
    ASSERT_EQ(test::read_file(manifest(folder)), manifest_text(want)) << round;
  }
  // More than 100 of the 400 rounds must take the path that copies kept text.
  EXPECT_GT(kept, 100u);
}

}  // namespace
}  // namespace tw
