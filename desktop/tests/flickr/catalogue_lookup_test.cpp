#include <array>
#include <string>

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "catalogue_fixture.hpp"
#include "flickr/member_lookup.hpp"

namespace tw {
namespace {

using test::CatalogueTest;
using LookupTest = CatalogueTest;

// Expected addresses are built from the build settings' hosts so the tests follow them.
const std::string kWeb = build::kFlickrWebHost;
const std::string kDomain = build::kFlickrDomain;

// Trimming covers tabs and the ideographic space; an address with or without scheme goes straight
// to flickr.urls.lookupUser, while a bare name tries findByUsername first and falls back to the
// photo-page address. Blank input fails before any request.
TEST_F(LookupTest, ResolvesNamesAndAddresses) {
  const RecentUser ada{kAda, "ada", "Ada Lovelace"};
  const RecentUser kenji{kKenji, "kenji", "健二 山田"};
  struct Case {
    std::string input;
    Result<RecentUser> expected;
    std::vector<std::string> methods;
  };
  const std::string lookup = "flickr.urls.lookupUser";
  const std::string by_name = "flickr.people.findByUsername";
  const std::string info = "flickr.people.getInfo";
  const std::array cases{
      Case{" \tada\u3000", ada, {by_name, info}},
      Case{"https://www." + kDomain + "/photos/kenji/", kenji, {lookup, info}},
      Case{kDomain + "/people/ada", ada, {lookup, info}},
      // A member id typed as a name is found through the photo-page address.
      Case{kKenji, kenji, {by_name, lookup, info}},
      Case{"https://www." + kDomain + "/photos/nobody/",
           fail("flickr error: User not found"),
           {lookup}},
      Case{"nobody", fail("No Flickr user with that username or URL"), {by_name, lookup}},
      Case{" \t\n ", fail("Enter a Flickr URL or username"), {}},
  };
  // Requests are cleared per input, so the method list belongs to that input alone.
  for (const auto& [input, expected, methods] : cases) {
    SCOPED_TRACE(input);
    server_.clear_requests();
    const auto got = resolve_user(app_, state_, input);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(methods_called(), methods);
  }
}

// Only the outer blanks go; the inner space stays both in the username and in the built address
// web host + "/photos/" + name + "/".
TEST_F(LookupTest, SendsTheTrimmedNameAndTheBuiltAddress) {
  ASSERT_TRUE(resolve_user(app_, state_, "  Mister X  ").error() ==
              "No Flickr user with that username or URL");
  EXPECT_EQ(params_sent("flickr.people.findByUsername"),
            std::vector<std::string>{R"({"username":"Mister X"})"});
  EXPECT_EQ(params_sent("flickr.urls.lookupUser"),
            std::vector<std::string>{R"({"url":")" + kWeb + R"(/photos/Mister X/"})"});
}

// The domain match is case-sensitive: the capitalised address is sent whole as a username and then
// wrapped, unchanged, into a photo-page address.
TEST_F(LookupTest, TheDomainInCapitalsIsAName) {
  std::string upper = "https://www." + kDomain + "/photos/ada/";
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_FALSE(resolve_user(app_, state_, upper));
  EXPECT_EQ(params_sent("flickr.people.findByUsername"),
            (std::vector<std::string>{Json{{"username", upper}}.dump()}));
  EXPECT_EQ(params_sent("flickr.urls.lookupUser"),
            (std::vector<std::string>{Json{{"url", kWeb + "/photos/" + upper + "/"}}.dump()}));
}

// Scripts are cleared each pass so one case's replies cannot reach the next.
TEST_F(LookupTest, FallbacksAndTheirFailures) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, standin::Reply>> scripts;
    std::string input;
    Result<RecentUser> expected;
  };
  const std::array cases{
      Case{"name lookup fails with a Flickr error, the address resolves",
           {{"flickr.people.findByUsername", standin::Reply::flickr_fail(1, "User not found")}},
           "ada",
           RecentUser{kAda, "ada", "Ada Lovelace"}},
      Case{"name lookup answers without a member id",
           {{"flickr.people.findByUsername", standin::Reply::flickr_ok({{"user", {{"id", "x"}}}})}},
           "ada",
           RecentUser{kAda, "ada", "Ada Lovelace"}},
      Case{"both fail, one with reauth_required",
           {{"flickr.people.findByUsername", standin::Reply::reauth_required()},
            {"flickr.urls.lookupUser", standin::Reply::flickr_ok({{"user", Json::object()}})}},
           "ada",
           fail("No Flickr user with that username or URL")},
      Case{"an address that names nobody",
           {{"flickr.urls.lookupUser", standin::Reply::flickr_ok({{"user", {{"id", 7}}}})}},
           kDomain + "/photos/ada",
           fail("Couldn't resolve that Flickr URL")},
      Case{"an address whose lookup needs a new sign-in",
           {{"flickr.urls.lookupUser", standin::Reply::reauth_required()}},
           kDomain + "/photos/ada",
           fail("reauth_required")},
      Case{"member information fails after the lookup",
           {{"flickr.people.getInfo", standin::Reply::flickr_fail(1, "User not found")}},
           "ada",
           fail("flickr error: User not found")},
      Case{"member information without names",
           {{"flickr.people.getInfo",
             standin::Reply::flickr_ok({{"person", {{"username", "ada"}, {"realname", 5}}}})}},
           "ada",
           RecentUser{kAda, "", ""}},
  };
  for (const auto& [name, scripts, input, expected] : cases) {
    SCOPED_TRACE(name);
    server_.clear_scripts();
    for (const auto& [key, reply] : scripts)
      server_.script(key, reply);
    EXPECT_EQ(resolve_user(app_, state_, input), expected);
  }
}

// The second member's realname is emptied in the server data; the response JSON still carries the
// field, as "".
TEST_F(LookupTest, AMemberWithoutAFullNameHasAnEmptyRealname) {
  server_.mutable_data().members.at(1).realname = "";
  EXPECT_EQ(resolve_user(app_, state_, "kenji"), (RecentUser{kKenji, "kenji", ""}));
  EXPECT_EQ(recent_user_response(RecentUser{kKenji, "kenji", ""}).dump(),
            R"({"nsid":"87654321@N02","username":"kenji","realname":""})");
}

// Builds the expected avatar address from scheme, farm number, icon domain and server; the member
// id is always kAda's.
std::string icon(uint32_t farm, const std::string& server) {
  return std::string(build::kFlickrIconScheme) + "://farm" + std::to_string(farm) + "." +
         build::kFlickrIconDomain + "/" + server + "/buddyicons/12345678@N01.jpg";
}

// The server must be a positive whole number or non-empty text other than "0"; a missing or
// negative farm becomes farm 0. No server means no avatar, which avatar_to_json writes as null.
TEST_F(LookupTest, AvatarFromTheIconServerAndFarm) {
  auto own = get_avatar(app_, state_);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(*own, icon(8, "7551"));
  EXPECT_EQ(params_sent("flickr.people.getInfo"),
            std::vector<std::string>{R"({"user_id":"12345678@N01"})"});

  struct Case {
    const char* name;
    Json person;
    std::optional<std::string> expected;
  };
  const std::array cases{
      Case{"server text 0", {{"iconserver", "0"}, {"iconfarm", 0}}, std::nullopt},
      Case{"server empty", {{"iconserver", ""}, {"iconfarm", 3}}, std::nullopt},
      Case{"server number, farm text", {{"iconserver", 7}, {"iconfarm", "5"}}, icon(5, "7")},
      Case{"no farm", {{"iconserver", "65535"}}, icon(0, "65535")},
      Case{"farm unreadable", {{"iconserver", "12"}, {"iconfarm", -1}}, icon(0, "12")},
      Case{"server number 0", {{"iconserver", 0}, {"iconfarm", 1}}, std::nullopt},
      Case{"server negative", {{"iconserver", -7}, {"iconfarm", 1}}, std::nullopt},
      Case{"server fraction", {{"iconserver", 7.5}, {"iconfarm", 1}}, std::nullopt},
      Case{"server null", {{"iconserver", nullptr}, {"iconfarm", 1}}, std::nullopt},
      Case{"server boolean", {{"iconserver", true}, {"iconfarm", 1}}, std::nullopt},
      Case{"server object", {{"iconserver", {{"_content", "7"}}}, {"iconfarm", 1}}, std::nullopt},
      Case{"no server", {{"iconfarm", 1}}, std::nullopt},
  };
  for (const auto& [name, person, expected] : cases) {
    SCOPED_TRACE(name);
    server_.script("flickr.people.getInfo", standin::Reply::flickr_ok({{"person", person}}));
    auto got = get_avatar(app_, state_);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, expected);
    EXPECT_EQ(avatar_to_json(*got), expected ? Json(*expected) : Json(nullptr));
  }
}

// A Flickr failure passes through as its text; once signed out, both calls fail with "not logged
// in" before any request, even for blank input.
TEST_F(LookupTest, AvatarFailures) {
  server_.script("flickr.people.getInfo", standin::Reply::flickr_fail(1, "User not found"));
  EXPECT_EQ(get_avatar(app_, state_), fail("flickr error: User not found"));
  sign_out();
  server_.clear_requests();
  EXPECT_EQ(get_avatar(app_, state_), fail("not logged in"));
  EXPECT_EQ(resolve_user(app_, state_, "   "), fail("not logged in"));
  EXPECT_EQ(server_.requests().size(), 0u);
}

}  // namespace
}  // namespace tw
