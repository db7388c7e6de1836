/*
 * Tests the JSON reader and writer of DownloadRequest and of its nested DownloadAlbum and
 * DownloadPhoto. The reader takes an object with named keys, ignoring unknown ones, or a
 * positional array, and it fills the fields that are left out with defaults. Each kind of bad
 * input gives a fixed error text. The writer always emits the object form with every key in one
 * fixed order, and it escapes text so that a request reads back equal to itself.
 */
#include "download/download_request.hpp"

#include <array>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Runs parse_strict and then deserialize_download_request, so a case can fail at either stage; a
// parse error is passed through unchanged as the result's error.
Result<DownloadRequest> read_text(std::string_view text) {
  auto v = parse_strict(text);
  if (!v) return fail(v.error());
  return deserialize_download_request(*v);
}

// Only albums, size and dest_dir are required. Left out, owner_name, owner_nsid, started_at and
// lang come back null, photos empty and open_when_done false. The writer still emits every one of
// these keys, in its fixed order.
TEST(DownloadRequest, MinimalRequestTakesDefaultsAndWritesEveryKey) {
  auto r = read_text(R"({"albums":[],"size":"Original","dest_dir":"/b"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (DownloadRequest{.size = "Original", .dest_dir = "/b"}));
  EXPECT_EQ(
      serialize_download_request(*r),
      R"({"albums":[],"size":"Original","dest_dir":"/b","owner_name":null,)"
      R"("owner_nsid":null,"photos":[],"open_when_done":false,"started_at":null,"lang":null})");
}

// Object keys may come in any order. In an album, "kind" may be left out (it becomes ""), as may
// the third element of an album array. A request array may stop after dest_dir. Its positions are
// albums, size, dest_dir, owner_name, owner_nsid, photos, open_when_done, started_at and lang, so
// null in position four leaves owner_name unset, while an empty owner_name string is kept.
TEST(DownloadRequest, ReadsObjectAndArrayForms) {
  const DownloadAlbum set{"72157", "Trip", false, "set"};
  const DownloadAlbum bare{"a1", "Loose", true, ""};
  const DownloadPhoto photo{"p1", ""};
  struct Case {
    std::string_view text;
    DownloadRequest want;
  };
  const std::array cases{
      Case{R"({"dest_dir":"d","size":"Large","albums":[{"id":"72157","title":"Trip",)"
           R"("is_virtual":false,"kind":"set","extra":1}],"unknown":{"x":[null]}})",
           {.albums = {set}, .size = "Large", .dest_dir = "d"}},
      Case{R"({"albums":[["a1","Loose",true]],"size":"","dest_dir":"","owner_name":"",)"
           R"("owner_nsid":null,"photos":[["p1",""]],"open_when_done":true,)"
           R"("started_at":"2025-03-01 14:05:09","lang":"de"})",
           {.albums = {bare},
            .owner_name = "",
            .photos = {photo},
            .open_when_done = true,
            .started_at = "2025-03-01 14:05:09",
            .lang = "de"}},
      Case{R"([[],"Small","/x"])", {.size = "Small", .dest_dir = "/x"}},
      Case{R"([[{"id":"a1","title":"Loose","is_virtual":true}],"S","/x",null,"n",)"
           R"([{"id":"p1","title":""}],false,null,"ja"])",
           {.albums = {bare},
            .size = "S",
            .dest_dir = "/x",
            .owner_nsid = "n",
            .photos = {photo},
            .lang = "ja"}},
  };
  for (const auto& [text, want] : cases) {
    auto r = read_text(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, want) << text;
  }
}

// Keys are matched case-sensitively, and missing fields are reported in the order albums, size,
// dest_dir. An explicit null is rejected for photos, open_when_done and an album's kind, even
// though each may be left out. An album array of 2 elements is reported as needing 4, though 3 are
// accepted. A request array under 3 elements is reported as needing 9, and one over 9 as "fewer
// elements".
TEST(DownloadRequest, ReaderMessages) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const std::array cases{
      Case{R"({})", "missing field `albums`"},
      Case{R"({"dest_dir":"d"})", "missing field `albums`"},
      Case{R"({"Albums":[],"size":"s","dest_dir":"d"})", "missing field `albums`"},
      Case{R"({"albums":[],"dest_dir":"d"})", "missing field `size`"},
      Case{R"({"albums":[],"size":"s"})", "missing field `dest_dir`"},
      Case{R"({"albums":[],"size":"s","dest_dir":"d","albums":[]})", "duplicate field `albums`"},
      Case{R"({"albums":null,"size":"s","dest_dir":"d"})",
           "invalid type: null, expected a sequence"},
      Case{R"({"albums":[],"size":null,"dest_dir":"d"})", "invalid type: null, expected a string"},
      Case{R"({"albums":[],"size":"s","dest_dir":"d","photos":null})",
           "invalid type: null, expected a sequence"},
      Case{R"({"albums":[],"size":"s","dest_dir":"d","open_when_done":null})",
           "invalid type: null, expected a boolean"},
      Case{R"({"albums":[],"size":"s","dest_dir":"d","open_when_done":"yes"})",
           "invalid type: string \"yes\", expected a boolean"},
      Case{R"({"albums":[],"size":"s","dest_dir":"d","lang":5})",
           "invalid type: integer `5`, expected a string"},
      Case{R"({"albums":[{"id":"a","title":"t","is_virtual":false,"kind":null}],"size":"s",)"
           R"("dest_dir":"d"})",
           "invalid type: null, expected a string"},
      Case{R"({"albums":[{"id":"a","title":"t"}],"size":"s","dest_dir":"d"})",
           "missing field `is_virtual`"},
      Case{R"({"albums":[{"id":"a","title":"t","is_virtual":false},7],"size":"s","dest_dir":"d"})",
           "invalid type: integer `7`, expected struct DownloadAlbum"},
      Case{R"({"albums":[["a","t"]],"size":"s","dest_dir":"d"})",
           "invalid length 2, expected struct DownloadAlbum with 4 elements"},
      Case{R"({"albums":[],"size":"s","dest_dir":"d","photos":[["p","t","x"]]})",
           "invalid length 3, expected fewer elements in array"},
      Case{R"({"albums":[],"size":"s","dest_dir":"d","photos":[["p"]]})",
           "invalid length 1, expected struct DownloadPhoto with 2 elements"},
      Case{R"({"albums":[],"size":"s","dest_dir":"d","photos":[null]})",
           "invalid type: null, expected struct DownloadPhoto"},
      Case{R"([[],"s"])", "invalid length 2, expected struct DownloadRequest with 9 elements"},
      Case{R"([[],"s","d",null,null,[],false,null,null,null])",
           "invalid length 10, expected fewer elements in array"},
      Case{R"(null)", "invalid type: null, expected struct DownloadRequest"},
      Case{R"("req")", "invalid type: string \"req\", expected struct DownloadRequest"},
  };
  for (const auto& [text, error] : cases) {
    auto r = read_text(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

TEST(DownloadRequest, EscapedTextsRoundTrip) {
  const DownloadRequest req{
      .albums = {{"1", "Quote \" back\\slash\nline\ttab \x01 caf\xc3\xa9 / \xe5\x86\x99", false,
                  ""}},
      .size = "Large 2048",
      .dest_dir = "/home/u/Pictures/Fl\xc3\xbc",
      .owner_name = "o\"n",
      .photos = {{"9", "\r\b\f"}},
      .started_at = "2025-03-01 14:05:09",
  };
  const std::string text = serialize_download_request(req);
  EXPECT_NE(text.find(R"("title":"Quote \" back\\slash\nline\ttab \u0001 caf)"
                      "\xc3\xa9 / \xe5\x86\x99\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("title":"\r\b\f")"), std::string::npos) << text;
  EXPECT_TRUE(
      serialize_download_album(req.albums[0]).ends_with(R"(,"is_virtual":false,"kind":""})"));
  EXPECT_EQ(serialize_download_photo(req.photos[0]), R"({"id":"9","title":"\r\b\f"})");
  auto back = read_text(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, req);
}

// The album and photo readers keep the same length rules when used alone: 5 album elements are too
// many, and an empty photo array is too short.
TEST(DownloadRequest, NestedReadersStandAlone) {
  auto album = deserialize_download_album(*parse_strict(R"(["i","t",true,"favorites"])"));
  ASSERT_TRUE(album) << album.error();
  EXPECT_EQ(*album, (DownloadAlbum{"i", "t", true, "favorites"}));
  EXPECT_EQ(deserialize_download_album(*parse_strict(R"(["i","t",true,"k",1])")).error(),
            "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(deserialize_download_photo(*parse_strict("[]")).error(),
            "invalid length 0, expected struct DownloadPhoto with 2 elements");
}

}  // namespace
}  // namespace tw
