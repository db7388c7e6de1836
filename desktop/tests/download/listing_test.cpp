// Album contents listings against the stand-in: the method per kind, paging by 500, entries.
#include "download/listing.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "download/backup_fixture.hpp"

namespace tw::test {
namespace {

using ::testing::ElementsAre;

// Helpers shared by the listing tests: a session snapshot, a listing call, a grown album and the
// request params sent to the test server.
class ListingTest : public BackupTest {
 protected:
  // Copies the session while holding its lock, so each listing works on a snapshot and not on the
  // shared value.
  Session session() {
    std::lock_guard guard(state_.session->lock);
    return *state_.session->value;
  }
  // With no owner given, favorites and photostream listings fail before any request is made, as
  // the last test shows.
  Result<std::vector<ListingEntry>> list(const DownloadAlbum& album,
                                         std::optional<std::string> owner = std::nullopt) {
    return fetch_album_photos(state_.api, session(), album, owner);
  }
  // An album of `n` photos, each the first sample photo under another id.
  void big_album(size_t n) {
    auto& data = server_.mutable_data();
    // Clearing the id list first makes the album hold exactly n photos. The copies are appended to
    // the data, so earlier photos stay in the world.
    data.albums[0].photo_ids.clear();
    for (size_t i = 0; i < n; ++i) {
      standin::Photo p = data.photos[0];
      // i = 0 gives "53100000" and i = 1199 gives "53101199". The six-digit suffix keeps ids
      // distinct and in order up to i = 899999.
      p.id = "53" + std::to_string(100000 + i);
      data.photos.push_back(p);
      data.albums[0].photo_ids.push_back(p.id);
    }
  }
  // Each request's params are dumped as JSON text in the order received, so tests can compare
  // whole texts byte for byte.
  std::vector<std::string> sent(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests(method))
      out.push_back(r.json()["params"].dump());
    return out;
  }
};

TEST_F(ListingTest, EachKindHasItsMethod) {
  struct Case {
    DownloadAlbum album;
    std::optional<std::string> owner;
    std::string method;
    std::string params;
  };
  // The last case's kind, "Favorites", differs in case from "favorites" and is listed as a set by
  // its id. An empty kind with id "x" gets the not-in-set listing.
  const std::array<Case, 6> cases{{
      {{"x", "Faves", false, "favorites"},
       kKenji,
       "flickr.favorites.getPublicList",
       R"({"page":"1","per_page":"500","user_id":"87654321@N02"})"},
      {{"x", "Stream", true, "photostream"},
       kKenji,
       "flickr.people.getPublicPhotos",
       R"({"page":"1","per_page":"500","user_id":"87654321@N02"})"},
      {{"x", "Loose", false, "notinset"},
       std::nullopt,
       "flickr.photos.getNotInSet",
       R"({"page":"1","per_page":"500"})"},
      {{"x", "Loose", true, ""},
       std::nullopt,
       "flickr.photos.getNotInSet",
       R"({"page":"1","per_page":"500"})"},
      {{"72157600000000002", "Gulls", false, ""},
       std::nullopt,
       "flickr.photosets.getPhotos",
       R"({"page":"1","per_page":"500","photoset_id":"72157600000000002"})"},
      {{"72157600000000002", "Gulls", true, "Favorites"},
       std::nullopt,
       "flickr.photosets.getPhotos",
       R"({"page":"1","per_page":"500","photoset_id":"72157600000000002"})"},
  }};
  for (const auto& [album, owner, method, params] : cases) {
    // Clearing first means sent() sees only this case. ElementsAre with one text then asserts
    // exactly one page request.
    server_.clear_requests();
    ASSERT_TRUE(list(album, owner)) << method;
    EXPECT_THAT(sent(method), ElementsAre(params)) << album.kind;
  }
  // Photos come back as id and title pairs, in the order the server holds them.
  auto gulls = list(DownloadAlbum{"72157600000000002", "Gulls", false, "set"});
  ASSERT_TRUE(gulls);
  EXPECT_THAT(*gulls, ElementsAre(ListingEntry{"50000000004", "Boats"},
                                  ListingEntry{"50000000005", "Nets"}));
}

TEST_F(ListingTest, PagesOfFiveHundredUntilAShortPage) {
  // Paging stops after a page shorter than 500. 499 photos take 1 call. 500 take 2, the second
  // page being empty. 1001 take 3 (500 + 500 + 1).
  const std::array<std::pair<size_t, size_t>, 3> cases{{{499, 1}, {500, 2}, {1001, 3}}};
  for (const auto& [photos, calls] : cases) {
    big_album(photos);
    server_.clear_requests();
    auto listing = list(set_album("72157600000000001", "Harbour"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), photos);
    const auto params = sent("flickr.photosets.getPhotos");
    ASSERT_EQ(params.size(), calls) << photos;
    // The last page number equals the call count, so pages are asked for as 1, 2, 3 in turn.
    EXPECT_EQ(params.back(), R"({"page":")" + std::to_string(calls) +
                                 R"(","per_page":"500","photoset_id":"72157600000000001"})");
    // The first and last ids, with the size, show pages are joined in order across boundaries.
    EXPECT_EQ(listing->front().id, "53100000");
    EXPECT_EQ(listing->back().id, "53" + std::to_string(100000 + photos - 1));
  }
}

// Each listing sees the album as it is: photos gone from the world since the last listing are
// left out, on every page.
TEST_F(ListingTest, ALaterListingLeavesOutPhotosGoneSince) {
  big_album(1200);
  auto first = list(set_album("72157600000000001", "Harbour"));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1200u);
  auto& photos = server_.mutable_data().photos;
  // The removed photos sit at indexes 10, 700 and 1199, so one falls on each of the three pages.
  for (const char* gone : {"53100010", "53100700", "53101199"}) {
    photos.erase(std::find_if(photos.begin(), photos.end(),
                              [&](const standin::Photo& p) { return p.id == gone; }));
  }
  auto again = list(set_album("72157600000000001", "Harbour"));
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1197u);
  std::vector<std::string> ids;
  for (const auto& e : *again)
    ids.push_back(e.id);
  for (const char* gone : {"53100010", "53100700", "53101199"})
    EXPECT_EQ(std::count(ids.begin(), ids.end(), gone), 0) << gone;
  // Removing index 10 shifts later photos down one, and index 700 is removed too. Position 699
  // then holds old 701, and position 700 holds old 702.
  EXPECT_EQ(ids[700], "53100702");
}

TEST_F(ListingTest, EntriesWithoutTextsAndFailures) {
  // A numeric id, a missing title and an array in place of an object each become entries with
  // empty text. None of them fails the listing.
  server_.script("flickr.photosets.getPhotos",
                 standin::Reply::flickr_ok(
                     Json{{"photoset", Json{{"photo", Json::array({
                                                          Json{{"id", 123}, {"title", "number id"}},
                                                          Json{{"id", "9"}},
                                                          Json::array(),
                                                      })}}}}));
  auto odd = list(set_album("72157600000000001", "Harbour"));
  ASSERT_TRUE(odd);
  EXPECT_THAT(*odd, ElementsAre(ListingEntry{"", "number id"}, ListingEntry{"9", ""},
                                ListingEntry{"", ""}));

  big_album(1200);
  // The first two page requests pass and the third fails. 1200 photos need three pages, so the
  // whole listing fails with the service's message and no partial list.
  server_.script("flickr.photosets.getPhotos", standin::Reply::pass(), 2);
  server_.script("flickr.photosets.getPhotos", standin::Reply::flickr_fail(1, "gone"));
  auto failed = list(set_album("72157600000000001", "Harbour"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "flickr error: gone");

  for (const char* kind : {"favorites", "photostream"}) {
    server_.clear_requests();
    auto missing = list(DownloadAlbum{"x", "y", true, kind});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::string("missing owner for ") + kind);
    // No request reaches "/api", so the missing owner is caught before any call.
    EXPECT_TRUE(server_.requests("/api").empty());
  }
}

}  // namespace
}  // namespace tw::test
