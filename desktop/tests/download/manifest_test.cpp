#include "download/manifest.hpp"

#include <array>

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

TEST(Manifest, ReaderRules) {
  struct Case {
    std::string_view text;
    std::optional<Manifest> want;  // none: the text is refused
  };
  const Manifest one{7, {{"1", {"a.jpg", std::nullopt, ""}}}};
  const std::array cases{
      Case{R"({"schemaVersion":7,"photos":{"1":{"file":"a.jpg"}}})", one},
      Case{R"({"photos":{"1":{"file":"a.jpg","version":null,"x":1}},"schemaVersion":7,"y":[]})",
           one},
      Case{R"([7,{"1":["a.jpg",null,""]}])", one},
      Case{R"({})", Manifest{0, {}}},
      Case{R"({"photos":{}})", Manifest{0, {}}},
      Case{"\xEF\xBB\xBF{}", std::nullopt},
      Case{R"({}x)", std::nullopt},
      Case{R"({"photos":{"1":{"version":"v"}}})", std::nullopt},
      Case{R"({"photos":{"1":{"file":"a"},"1":{"file":"b"}}})", std::nullopt},
      Case{R"({"schemaVersion":1,"schemaVersion":1})", std::nullopt},
      Case{R"({"schemaVersion":-1})", std::nullopt},
      Case{R"({"schemaVersion":4294967296})", std::nullopt},
      Case{R"({"schemaVersion":"1"})", std::nullopt},
      Case{R"({"photos":[]})", std::nullopt},
      Case{R"({"photos":{"1":{"file":5}}})", std::nullopt},
      Case{R"(null)", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    auto got = parse_manifest(text);
    EXPECT_EQ(got.has_value(), want.has_value()) << text;
    if (got && want) {
      EXPECT_EQ(*got, *want) << text;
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

}  // namespace
}  // namespace tw
