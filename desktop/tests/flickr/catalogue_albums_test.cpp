#include <array>
#include <string>

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "catalogue_fixture.hpp"
#include "flickr/albums.hpp"

namespace tw {
namespace {

using test::CatalogueTest;
using AlbumsTest = CatalogueTest;

// Builds the expected cover address: the static host, the server, then photo and secret joined by
// "_" with "_z.jpg"; e.g. cover("s", "1", "c") gives host + "/s/1_c_z.jpg".
std::string cover(const std::string& server, const std::string& photo, const std::string& secret) {
  return std::string(build::kFlickrStaticHost) + "/" + server + "/" + photo + "_" + secret +
         "_z.jpg";
}

// The "notinset" album is counted with per_page 1, so one request yields both the total and the
// first photo used as its cover.
TEST_F(AlbumsTest, OwnAlbumsAreThePhotosetsThenThePhotosOutsideEverySet) {
  auto albums = list_albums(app_, state_);
  ASSERT_TRUE(albums) << albums.error();
  const Json expected = Json::parse(R"([
    {"id": "72157600000000001", "title": "Harbour", "photos": 2, "videos": 0,
     "is_virtual": false, "kind": "set", "cover_url": ")" +
                                    cover("65534", "50000000001", "s000001") + R"("},
    {"id": "notinset", "title": "Not in any set", "photos": 1, "videos": 0,
     "is_virtual": true, "kind": "notinset", "cover_url": ")" +
                                    cover("65532", "50000000003", "s000003") + R"("}])");
  EXPECT_EQ(albums_to_json(*albums).dump(), expected.dump());
  EXPECT_EQ(methods_called(),
            (std::vector<std::string>{"flickr.photosets.getList", "flickr.photos.getNotInSet"}));
  EXPECT_EQ(params_sent("flickr.photosets.getList"),
            std::vector<std::string>{R"({"user_id":"12345678@N01"})"});
  EXPECT_EQ(params_sent("flickr.photos.getNotInSet"),
            std::vector<std::string>{R"({"per_page":"1"})"});
}

// Both virtual albums are counted with per_page 1 for the other member's id, and the photostream
// cover here matches the first set's.
TEST_F(AlbumsTest, AnotherMembersAlbumsAddPhotostreamAndFavourites) {
  auto albums = list_user_albums(app_, state_, kKenji);
  ASSERT_TRUE(albums) << albums.error();
  ASSERT_EQ(albums->size(), 3u);
  EXPECT_EQ((*albums)[0], (Album{"72157600000000002", "Autumn", 2, 0, false, "set",
                                 cover("65531", "50000000004", "s000004")}));
  EXPECT_EQ((*albums)[1], (Album{"photostream", "Photostream (all public)", 2, 0, true,
                                 "photostream", cover("65531", "50000000004", "s000004")}));
  EXPECT_EQ((*albums)[2].id, "favorites");
  EXPECT_EQ((*albums)[2].title, "Favorites");
  EXPECT_TRUE((*albums)[2].is_virtual);
  EXPECT_GT((*albums)[2].photos, 0u);
  const std::vector<std::string> counted{R"({"per_page":"1","user_id":"87654321@N02"})"};
  EXPECT_EQ(params_sent("flickr.people.getPublicPhotos"), counted);
  EXPECT_EQ(params_sent("flickr.favorites.getPublicList"), counted);
}

// The sign-in check comes before any request: both listings fail with "not logged in" and the
// server records nothing.
TEST_F(AlbumsTest, SignedOutSendsNothing) {
  sign_out();
  for (const auto& result : {list_albums(app_, state_), list_user_albums(app_, state_, kKenji)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "not logged in");
  }
  EXPECT_EQ(server_.requests().size(), 0u);
}

// The total may be decimal text or a non-negative number; zero, negative, text with a blank or no
// total leaves the album out, so the list holds only the default photoset. A cover is set only
// when a photo array is present.
TEST_F(AlbumsTest, NotInSetTotalIsReadLeniently) {
  struct Case {
    const char* name;
    Json photos;
    std::optional<uint32_t> album_photos;
    std::optional<std::string> cover_url;
  };
  const Json first{{"id", "9"}, {"server", "s1"}, {"secret", "x"}};
  const std::array cases{
      Case{"text 7", {{"total", "7"}, {"photo", Json::array({first})}}, 7, cover("s1", "9", "x")},
      Case{
          "number 12", {{"total", 12}, {"photo", Json::array({first})}}, 12, cover("s1", "9", "x")},
      Case{"no photo array", {{"total", 3}}, 3, std::nullopt},
      Case{"text 0", {{"total", "0"}}, std::nullopt, std::nullopt},
      Case{"number 0", {{"total", 0}}, std::nullopt, std::nullopt},
      Case{"negative", {{"total", -3}}, std::nullopt, std::nullopt},
      Case{"text with blank", {{"total", "3 "}}, std::nullopt, std::nullopt},
      Case{"absent", Json::object(), std::nullopt, std::nullopt},
  };
  for (const auto& [name, photos, album_photos, cover_url] : cases) {
    SCOPED_TRACE(name);
    server_.script("flickr.photos.getNotInSet", standin::Reply::flickr_ok({{"photos", photos}}));
    auto albums = list_albums(app_, state_);
    ASSERT_TRUE(albums) << albums.error();
    ASSERT_EQ(albums->size(), album_photos ? 2u : 1u);
    if (album_photos) {
      EXPECT_EQ(albums->back(), (Album{"notinset", "Not in any set", *album_photos, 0, true,
                                       "notinset", cover_url}));
    }
  }
}

// Fields of the wrong type fall back to defaults: text counts such as "4" are read, -1 and "x"
// become 0, a title that is plain text instead of an object with "_content" becomes "", and a
// numeric id becomes "".
TEST_F(AlbumsTest, PhotosetEntriesTakeTheirDefaults) {
  const Json sets = Json::parse(R"([
    {"id": "1", "primary": 55, "server": "s", "secret": "c", "photos": "4", "videos": 1,
     "title": {"_content": "Numbered primary"}},
    {"id": "2", "primary": "p2", "secret": "c", "photos": 3},
    {"id": "3", "primary": "p3", "server": "s", "photos": -1, "title": "plain text"},
    {"id": 4, "primary": "p4", "server": "s", "secret": "c", "videos": "x"}
  ])");
  server_.script("flickr.photosets.getList",
                 standin::Reply::flickr_ok({{"photosets", {{"photoset", sets}}}}));
  auto albums = list_albums(app_, state_);
  ASSERT_TRUE(albums) << albums.error();
  // Four scripted sets plus the "notinset" album from the default data.
  ASSERT_EQ(albums->size(), 5u);  // and "notinset"
  EXPECT_EQ((*albums)[0],
            (Album{"1", "Numbered primary", 4, 1, false, "set", cover("s", "1", "c")}));
  // Without a server, or without a secret as in the next entry, no cover address can be built.
  EXPECT_EQ((*albums)[1], (Album{"2", "", 3, 0, false, "set", std::nullopt}));
  EXPECT_EQ((*albums)[2], (Album{"3", "", 0, 0, false, "set", std::nullopt}));
  EXPECT_EQ((*albums)[3], (Album{"", "", 0, 0, false, "set", cover("s", "p4", "c")}));
}

// A "photosets" value that is not an object counts as no sets, not as a failure.
TEST_F(AlbumsTest, AnAnswerWithoutPhotosetsGivesOnlyTheVirtualAlbums) {
  server_.script("flickr.photosets.getList", standin::Reply::flickr_ok({{"photosets", 7}}));
  auto albums = list_user_albums(app_, state_, kKenji);
  ASSERT_TRUE(albums) << albums.error();
  ASSERT_EQ(albums->size(), 2u);
  EXPECT_EQ((*albums)[0].kind, "photostream");
  EXPECT_EQ((*albums)[1].kind, "favorites");
}

// Errors reach the caller as text: a re-sign-in as "reauth_required", Flickr failures prefixed
// "flickr error: ", and an HTML body as a decoding failure.
TEST_F(AlbumsTest, FailuresOfTheListingsEndTheCommandWithTheirText) {
  struct Case {
    const char* method;
    standin::Reply reply;
    std::string error;
  };
  const std::array cases{
      Case{"flickr.photosets.getList", standin::Reply::reauth_required(), "reauth_required"},
      Case{"flickr.photosets.getList", standin::Reply::flickr_fail(1, "User not found"),
           "flickr error: User not found"},
      Case{"flickr.photos.getNotInSet", standin::Reply::html(502),
           "bad response: error decoding response body"},
      Case{"flickr.photos.getNotInSet", standin::Reply::flickr_fail(105, "Service unavailable"),
           "flickr error: Service unavailable"},
  };
  for (const auto& [method, reply, error] : cases) {
    SCOPED_TRACE(error);
    // Cleared each pass, so methods_called shows only this pass's requests.
    server_.clear_requests();
    server_.script(method, reply);
    auto albums = list_albums(app_, state_);
    ASSERT_FALSE(albums);
    EXPECT_EQ(albums.error(), error);
    // A failed photoset list makes no further request.
    if (std::string_view(method) == "flickr.photosets.getList") {
      EXPECT_EQ(methods_called(), std::vector<std::string>{method});
    }
  }
}

// Unlike the set listings, a virtual album whose count fails or is zero is dropped without failing
// the command: first the favourites need a re-sign-in and the photostream counts "0", leaving only
// the set; then the favourites answer with HTML and the photostream is kept.
TEST_F(AlbumsTest, AVirtualAlbumThatCannotBeCountedIsLeftOut) {
  server_.script("flickr.favorites.getPublicList", standin::Reply::reauth_required());
  server_.script(
      "flickr.people.getPublicPhotos",
      standin::Reply::flickr_ok({{"photos", {{"total", "0"}, {"photo", Json::array()}}}}));
  auto albums = list_user_albums(app_, state_, kKenji);
  ASSERT_TRUE(albums) << albums.error();
  ASSERT_EQ(albums->size(), 1u);
  EXPECT_EQ((*albums)[0].kind, "set");

  server_.script("flickr.favorites.getPublicList", standin::Reply::html(500));
  albums = list_user_albums(app_, state_, kKenji);
  ASSERT_TRUE(albums) << albums.error();
  ASSERT_EQ(albums->size(), 2u);
  EXPECT_EQ((*albums)[1].kind, "photostream");
}

}  // namespace
}  // namespace tw
