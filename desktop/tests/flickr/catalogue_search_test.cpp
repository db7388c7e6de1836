/*
 * Tests search_photos against the fixture's server. Each call trims the query, asks for the
 * licence list, runs one search and turns the answer into a SearchResult whose hits carry a
 * licence name and a usable flag. The cases cover the page asked for and the page reported,
 * defaults for hit fields that are missing or have the wrong type, and licence failures that fall
 * back to numbered names. They also cover answers without hits and refusals that end the call
 * before or after a request. The fixture's methods_called and params_sent helpers read back what
 * reached the server.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "catalogue_fixture.hpp"
#include "flickr/photo_search.hpp"

namespace tw {
namespace {

using test::CatalogueTest;
using SearchTest = CatalogueTest;

TEST_F(SearchTest, OnePageOfHitsWithTheirLicences) {
  // The outer blanks are trimmed but the case is kept, as the sent "text" param shows; with no
  // page asked, "1" is sent.
  auto result = search_photos(app_, state_, "  temple GATE ", std::nullopt);
  ASSERT_TRUE(result) << result.error();
  const Json expected{
      {"photos",
       Json::array({Json{{"id", "50000000005"},
                         {"title", "Temple gate"},
                         {"thumb_url", server_.base_url() + "/media/50000000005_s000005_q.jpg"},
                         {"owner_name", "kenji"},
                         {"license_id", 6},
                         {"license", "Attribution-NoDerivs License"},
                         {"usable", true}}})},
      {"page", 1},
      {"pages", 1},
      {"total", 1}};
  EXPECT_EQ(search_result_response(*result).dump(), expected.dump());
  // The licence list is asked for before the search, and each method is called exactly once in
  // this call.
  EXPECT_EQ(methods_called(),
            (std::vector<std::string>{"flickr.photos.licenses.getInfo", "flickr.photos.search"}));
  EXPECT_EQ(params_sent("flickr.photos.licenses.getInfo"), std::vector<std::string>{"{}"});
  // Every param goes as a string, with keys in sorted order; per_page is fixed at 100 and sort at
  // relevance.
  EXPECT_EQ(params_sent("flickr.photos.search"),
            std::vector<std::string>{
                R"({"content_type":"1","extras":"license,owner_name,url_q","media":"photos",)"
                R"("page":"1","per_page":"100","safe_search":"1","sort":"relevance",)"
                R"("text":"temple GATE"})"});
}

TEST_F(SearchTest, PageAskedAndPageReported) {
  // Each case holds the page asked for, the "page" field put in the answer, the page param
  // expected on the wire, and the page expected in the result.
  struct Case {
    std::optional<uint32_t> asked;
    Json answer_page;  // null: left out of the answer
    std::string sent;
    uint32_t reported;
  };
  // Tracing the rows: nullopt and 0 both send "1". An answer page of "3" or 9 is reported even
  // when it differs from the page asked (2 asked, 9 reported). A missing page or the non-numeric
  // "x" falls back to the page asked.
  const std::array cases{
      Case{std::nullopt, nullptr, "1", 1},
      Case{0, nullptr, "1", 1},
      Case{3, "3", "3", 3},
      Case{3, nullptr, "3", 3},
      Case{2, 9, "2", 9},
      Case{2, "x", "2", 2},
  };
  for (const auto& [asked, answer_page, sent, reported] : cases) {
    SCOPED_TRACE(sent);
    server_.clear_requests();
    // "pages" is a string and "total" a number, yet both come out as 4 and 310.
    Json photos{{"photo", Json::array()}, {"pages", "4"}, {"total", 310}};
    if (!answer_page.is_null()) photos["page"] = answer_page;
    server_.script("flickr.photos.search", standin::Reply::flickr_ok({{"photos", photos}}));
    auto result = search_photos(app_, state_, "gulls", asked);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->page, reported);
    EXPECT_EQ(result->pages, 4u);
    EXPECT_EQ(result->total, 310u);
    // The page param is always sent as a string, whatever the answer says.
    EXPECT_EQ(server_.requests("flickr.photos.search").at(0).json()["params"]["page"], sent);
  }
}

TEST_F(SearchTest, HitsTakeTheirDefaults) {
  const Json hits = Json::parse(R"([
    {"id": "1", "title": "licence 0", "license": 0, "ownername": "o", "url_q": "https://q/1"},
    {"id": 2, "title": 5, "license": "9"},
    {"license": "4x"},
    {"id": "4", "license": "10"}
  ])");
  // The licence list has a string id "9" and a later numeric 9; the hit with licence 9 gets "CC0
  // (later)", so the last entry for that id names it. Id 10 has no name, and the entry without an
  // id names no hit here.
  server_.script("flickr.photos.licenses.getInfo",
                 standin::Reply::flickr_ok(Json::parse(R"js({"licenses": {"license": [
                   {"id": 0, "name": "All Rights Reserved"}, {"id": "9", "name": "CC0"},
                   {"id": 10}, {"name": "no id"}, {"id": 9, "name": "CC0 (later)"}]}})js")));
  server_.script("flickr.photos.search",
                 standin::Reply::flickr_ok({{"photos", {{"photo", hits}}}}));
  auto result = search_photos(app_, state_, "x", 1);
  ASSERT_TRUE(result) << result.error();
  // Tracing the hits: a numeric id or title becomes "", and a missing url_q becomes nullopt. The
  // licence "9" parses to 9, while "4x" and a missing licence give 0. A licence without a name
  // becomes "license N". Licence 0 is not usable; 9 and 10 are.
  EXPECT_EQ(result->photos,
            (std::vector<SearchPhoto>{
                {"1", "licence 0", "https://q/1", "o", 0, "All Rights Reserved", false},
                {"", "", std::nullopt, "", 9, "CC0 (later)", true},
                {"", "", std::nullopt, "", 0, "All Rights Reserved", false},
                {"4", "", std::nullopt, "", 10, "license 10", true},
            }));
  // The answer has no paging fields, so pages and total are 0.
  EXPECT_EQ(result->pages, 0u);
  EXPECT_EQ(result->total, 0u);
}

TEST_F(SearchTest, AFailingLicenceCallLeavesTheNumbers) {
  // A failed method, a reauth refusal, an HTML 502 and a well-formed answer whose "licenses" is
  // not an object all count as a failed licence call.
  for (auto reply :
       {standin::Reply::flickr_fail(105, "Service unavailable"), standin::Reply::reauth_required(),
        standin::Reply::html(502), standin::Reply::flickr_ok({{"licenses", "none"}})}) {
    server_.script("flickr.photos.licenses.getInfo", reply);
    // A failed licence call does not fail the search; the fixture's default hit keeps its number.
    auto result = search_photos(app_, state_, "紅葉", std::nullopt);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->photos.size(), 1u);
    EXPECT_EQ(result->photos[0].license_id, 4u);
    // Without a licence list, the name is built from the number.
    EXPECT_EQ(result->photos[0].license, "license 4");
    EXPECT_TRUE(result->photos[0].usable);
  }
}

TEST_F(SearchTest, AnAnswerWithoutHitsKeepsItsPaging) {
  server_.script(
      "flickr.photos.search",
      standin::Reply::flickr_ok({{"photos", {{"page", 2}, {"pages", 2}, {"total", "101"}}}}));
  auto result = search_photos(app_, state_, "x", 2);
  ASSERT_TRUE(result) << result.error();
  // A missing "photo" array gives no hits, and the string total "101" parses to 101.
  EXPECT_EQ(*result, (SearchResult{{}, 2, 2, 101}));
}

TEST_F(SearchTest, RefusalsAndFailures) {
  // A method failure becomes "flickr error: " followed by the answer's message.
  server_.script("flickr.photos.search", standin::Reply::flickr_fail(3, "Parameterless searches"));
  EXPECT_EQ(search_photos(app_, state_, "x", std::nullopt),
            fail("flickr error: Parameterless searches"));
  server_.script("flickr.photos.search", standin::Reply::reauth_required());
  EXPECT_EQ(search_photos(app_, state_, "x", std::nullopt), fail("reauth_required"));

  server_.clear_requests();
  // A query of only a blank, a tab and a no-break space is refused before any request is sent.
  EXPECT_EQ(search_photos(app_, state_, " \t\u00a0", std::nullopt),
            fail("Enter something to search for"));
  EXPECT_EQ(server_.requests().size(), 0u);
  sign_out();
  // The empty query fails with "not logged in", so the sign-in check comes before the check for an
  // empty query.
  EXPECT_EQ(search_photos(app_, state_, "", std::nullopt), fail("not logged in"));
  EXPECT_EQ(server_.requests().size(), 0u);
}

}  // namespace
}  // namespace tw
