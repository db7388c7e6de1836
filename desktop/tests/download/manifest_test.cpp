#include "download/manifest.hpp"

#include <array>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.hpp"

namespace tw {
namespace {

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

const Manifest kTwo{1,
                    {{"101", {"1_Caf\xc3\xa9 \"x\".jpg", "abc", "2025-03-01 14:05:09"}},
                     {"202", {"2_a/b\\c\n.mp4", std::nullopt, ""}}}};

TEST(Manifest, WritesTheTwoSpaceLayout) {
  EXPECT_EQ(manifest_text(kTwo), kTwoEntries);
  EXPECT_EQ(manifest_text(Manifest{}), "{\n  \"schemaVersion\": 1,\n  \"photos\": {}\n}");
}

TEST(Manifest, ReadsWhatItWrites) {
  auto m = parse_manifest(kTwoEntries);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, kTwo);
}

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
  const Manifest one{7, {{"1", {"a.jpg", std::nullopt, ""}}}};
  const std::string deep = std::string(127, '[') + std::string(127, ']');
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
  EXPECT_EQ(test::read_file(manifest("untouched")), "  {\"schemaVersion\": 3}  ");
  EXPECT_FALSE(std::filesystem::exists(dest / "no-such-folder"));
}

// A run loads its folders' manifests at its start and saves at its end; the save merges into each
// file as it stands then.
TEST_F(ManifestFiles, SaveMergesIntoTheFileAsItIsAtTheEnd) {
  struct Case {
    std::string_view folder;
    std::optional<std::string_view> at_start;  // none: no file
    std::optional<std::string_view> at_end;
    std::vector<std::string> want_ids;
  };
  const std::string_view one = R"({"photos":{"1":{"file":"1.jpg"}}})";
  const std::string_view two = R"({"photos":{"2":{"file":"2.jpg"}}})";
  const std::array cases{
      Case{"unchanged", one, one, {"1", "9"}},         Case{"changed", one, two, {"2", "9"}},
      Case{"removed", one, std::nullopt, {"9"}},       Case{"made", std::nullopt, two, {"2", "9"}},
      Case{"unreadable", "{broken", "{broken", {"9"}},
  };
  ManifestAdditions additions;
  for (const auto& c : cases) {
    std::filesystem::create_directories(dest / c.folder);
    if (c.at_start) put(c.folder, *c.at_start);
    additions[std::string(c.folder)] = {{"9", "9.jpg", std::nullopt}};
  }
  LoadedManifests loaded;
  for (const auto& c : cases)
    loaded.load(dest.path(), std::string(c.folder));
  EXPECT_EQ(loaded.manifests.at("unchanged").photos.size(), 1u);
  for (const auto& c : cases) {
    if (c.at_end == c.at_start) continue;
    if (c.at_end) {
      put(c.folder, *c.at_end);
    } else {
      std::filesystem::remove(manifest(c.folder));
    }
  }
  // Where the bytes are those loaded, the loaded manifest serves and the text is not read again.
  loaded.manifests.at("unchanged").photos["5"] = {"5.jpg", std::nullopt, ""};
  save_manifests(dest.path(), "t", additions, std::move(loaded));
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto& [id, e] : load_manifest(dest / c.folder).photos)
      ids.push_back(id);
    auto want = c.want_ids;
    if (c.folder == "unchanged") want.insert(want.begin() + 1, "5");
    EXPECT_EQ(ids, want) << c.folder;
  }
}

}  // namespace
}  // namespace tw
