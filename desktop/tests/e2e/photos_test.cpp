// The decorative photographs come from the program. With no network at all (this process and
// all it starts live in a network namespace that has only loopback), the real window's sign-in
// strip shows its six photos and the gallery's loading tiles theirs, each at the size it asked
// for, the same address gives the same bytes, and no request goes anywhere but to the program
// itself and the stand-in.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "e2e/app_run.hpp"
#include "e2e/offline_flow.hpp"

namespace tw::e2e {
namespace {

// Every image matching `css` as [currentSrc, naturalWidth, naturalHeight, its box's laid-out
// width, height], once each of them in view has loaded with a picture (lazy images below the
// view are not asked for yet). An error with what they were when that does not happen in
// `limit`.
Result<Json> loaded_images(App& app, const std::string& css, std::chrono::milliseconds limit) {
  const std::string js =
      "const imgs = [...document.querySelectorAll(" + dump_compact(Json(css)) +
      ")];"
      "const rows = imgs.map((i) => { const box = i.parentElement.getBoundingClientRect();"
      "  return [i.currentSrc, i.naturalWidth, i.naturalHeight, box.width, box.height]; });"
      "const seen = imgs.filter((i) => i.parentElement.getBoundingClientRect().top < innerHeight);"
      "const done = seen.length > 0 && seen.every((i) => i.complete && i.naturalWidth > 0);"
      "return [done, rows];";
  const auto end = std::chrono::steady_clock::now() + limit;
  Json last;
  do {
    auto r = app.script(js);
    if (!r) return fail(r.error());
    if ((*r)[0] == true) return (*r)[1];
    last = (*r)[1];
    std::this_thread::sleep_for(150ms);
  } while (std::chrono::steady_clock::now() < end);
  return fail("not loaded: " + dump_compact(last));
}

// A picture of the window beside the build, for a person to look at.
void keep_screenshot(App& app, const char* name) {
  std::this_thread::sleep_for(1s);  // what has arrived is painted
  if (auto png = app.screenshot_png(); png && !png->empty())
    std::ofstream(fs::path(TW_BINARY_DIR) / name, std::ios::binary) << *png;
}

// The width and height a "/seed/{seed}/{w}/{h}" address asks for; {0, 0} for another address.
std::pair<int, int> asked_size(const std::string& url) {
  static const std::regex seed_url("^tarnwick://localhost/seed/[^/]+/([0-9]+)/([0-9]+)$");
  std::smatch m;
  if (!std::regex_match(url, m, seed_url)) return {0, 0};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

// The SHA-256 (hex) of what the page gets for each address, fetched one after the other.
Result<Json> digests(App& app, const Json& urls) {
  return app.script(
      "return (async () => { const out = [];"
      "  for (const u of arguments[0]) {"
      "    const r = await fetch(u);"
      "    const d = new Uint8Array(await crypto.subtle.digest('SHA-256', await r.arrayBuffer()));"
      "    out.push([r.status, [...d].map((b) => b.toString(16).padStart(2, '0')).join('')]);"
      "  }"
      "  return out; })();",
      Json::array({urls}));
}

class Photos : public OfflineFlow {
 protected:
  void TearDown() override {
    // Whatever the flow still holds goes on before the program is closed; a request that went
    // on by itself at the hold's bound was never let go, which fails the flow.
    if (!standin_) return;
    (void)standin_->control("clear");
    if (auto kept = standin_->none_ran_out(); !kept) ADD_FAILURE() << kept.error();
  }
};

TEST_F(Photos, OfflineTheStripAndTheLoadingTilesShowPhotosFromTheProgram) {
  // The album list is held until the flow has looked at the gallery's loading tiles. The
  // program gives up on a request after 30 s, which would fail the list: the look comes sooner.
  ASSERT_TRUE(standin_->control("hold", "key=flickr.photosets.getList"));
  App* launched = launch();
  ASSERT_TRUE(launched);
  App& app = *launched;

  // The sign-in strip: six photos of the slots' sizes, seeded with the local date.
  ASSERT_TRUE(app.wait_shown(".consent-check input")) << app.text("body");
  ASSERT_TRUE(app.click(".consent-check input"));
  ASSERT_TRUE(app.click(".consent .btn-primary"));
  ASSERT_TRUE(app.wait_shown(".login-strip img")) << app.text("body");
  auto strip = loaded_images(app, ".login-strip img", test::kFailureBound);
  ASSERT_TRUE(strip.has_value()) << strip.error();
  ASSERT_EQ(strip->size(), 6u) << dump_compact(*strip);
  const std::pair<int, int> slots[] = {{420, 300}, {300, 320}, {440, 300},
                                       {360, 300}, {300, 320}, {420, 300}};
  Json strip_urls = Json::array();
  for (size_t i = 0; i < strip->size(); ++i) {
    const Json& img = (*strip)[i];
    SCOPED_TRACE(dump_compact(img));
    const std::string url = img[0].get<std::string>();
    EXPECT_TRUE(
        url.starts_with("tarnwick://localhost/seed/tarnwick-login-" + std::to_string(i + 1) + "-"));
    EXPECT_EQ(asked_size(url), slots[i]);
    EXPECT_EQ(img[1].get<int>(), slots[i].first);
    EXPECT_EQ(img[2].get<int>(), slots[i].second);
    strip_urls.push_back(url);
  }

  keep_screenshot(app, "e2e-sign-in-photos.png");

  // The same address twice gives the same bytes; the page's own fetch reaches the program too.
  Json twice = Json::array({strip_urls[0], strip_urls[0], strip_urls[2], strip_urls[2]});
  auto sums = digests(app, twice);
  ASSERT_TRUE(sums.has_value()) << sums.error();
  ASSERT_EQ(sums->size(), 4u) << dump_compact(*sums);
  for (const Json& s : *sums)
    EXPECT_EQ(s[0], 200) << dump_compact(*sums);
  EXPECT_EQ((*sums)[0][1], (*sums)[1][1]) << dump_compact(*sums);
  EXPECT_EQ((*sums)[2][1], (*sums)[3][1]) << dump_compact(*sums);

  // Signed in, the held album list leaves the loading tiles up: each shows its photo at its
  // own laid-out size.
  ASSERT_TRUE(app.click(".login-cta"));
  ASSERT_TRUE(app.wait_shown(".me-name"))
      << app.text("body") << "\nbrowser: " << slurp(desk_->browser_log());
  ASSERT_TRUE(standin_->held("flickr.photosets.getList")) << app.text("body");
  ASSERT_TRUE(app.wait_shown(".tile.placeholder img")) << app.text("body");
  auto tiles = loaded_images(app, ".tile.placeholder img", test::kFailureBound);
  ASSERT_TRUE(tiles.has_value()) << tiles.error();
  size_t shown = 0;
  std::set<std::string> runs;
  for (const Json& img : *tiles) {
    SCOPED_TRACE(dump_compact(img));
    const std::string url = img[0].get<std::string>();
    EXPECT_TRUE(url.starts_with("tarnwick://localhost/seed/tarnwick-ph-"));
    runs.insert(url.substr(0, url.rfind('-')));
    const auto [w, h] = asked_size(url);
    // The tile asks for its own box, and gets a photo of exactly that size.
    EXPECT_EQ(w, static_cast<int>(img[3].get<double>() + 0.5));
    EXPECT_EQ(h, static_cast<int>(img[4].get<double>() + 0.5));
    if (img[1].get<int>() == 0) continue;  // below the view, not asked yet
    ++shown;
    EXPECT_EQ(img[1].get<int>(), w);
    EXPECT_EQ(img[2].get<int>(), h);
  }
  EXPECT_GT(shown, 0u);
  keep_screenshot(app, "e2e-loading-photos.png");
  EXPECT_EQ(runs.size(), 1u) << "the tiles of one load share one run";
  ASSERT_TRUE(standin_->control("release", "key=flickr.photosets.getList"));
  ASSERT_TRUE(app.wait_shown(".gallery .tile:not(.placeholder)")) << app.text("body");

  // Nothing asked another host: the web view's record of what it fetched from hosts (it leaves
  // out the program's own scheme) holds the stand-in alone, and the stand-in never saw "/seed/".
  auto resources =
      app.script("return performance.getEntriesByType('resource').map((e) => e.name);");
  ASSERT_TRUE(resources.has_value()) << resources.error();
  for (const Json& entry : *resources)
    EXPECT_TRUE(entry.get<std::string>().starts_with(standin_->base() + "/")) << entry;
  auto paths = standin_->control("paths");
  ASSERT_TRUE(paths.has_value()) << paths.error();
  EXPECT_GT(paths->size(), 0u);
  for (const Json& path : *paths)
    EXPECT_EQ(path.get<std::string>().find("/seed/"), std::string::npos) << path;
}

}  // namespace
}  // namespace tw::e2e
