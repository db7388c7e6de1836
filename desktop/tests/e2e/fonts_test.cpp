// The page's typefaces come with the program. With no network at all (this process and all it
// starts live in a network namespace that has only loopback), the real window shows the three
// families, the English idle bar at the window's 1100 x 760 holds Run backup on the folder
// chip's line, and no request for a font goes anywhere but to the program itself.
#include <gtest/gtest.h>

#include "e2e/app_run.hpp"
#include "e2e/offline_flow.hpp"

namespace tw::e2e {
namespace {

// Whether `url` asks for a font or a font sheet.
bool is_font_request(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  for (const char* end : {".woff2", ".woff", ".ttf", ".otf", "/css2", "/css"}) {
    if (path.ends_with(end)) return true;
  }
  return path.find("font") != std::string::npos;
}

using Fonts = OfflineFlow;

TEST_F(Fonts, OfflineTheThreeFamiliesLoadFromTheProgramAndTheIdleBarHoldsOneLine) {
  App* launched = launch();
  ASSERT_TRUE(launched);
  App& app = *launched;

  // Terms, sign-in through the test browser, the own albums in English.
  auto signed_in = sign_in(app, *desk_);
  ASSERT_TRUE(signed_in) << signed_in.error();
  ASSERT_TRUE(app.wait_shown(".gallery .tile")) << app.text("body");
  ASSERT_TRUE(app.wait_shown(".dlbar[data-face=\"idle\"] .run-btn"));
  auto page = app.script(
      "return [document.documentElement.lang, window.innerWidth, window.innerHeight,"
      " document.querySelectorAll('.gallery .tile').length];");
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(dump_compact(*page).substr(0, 15), "[\"en\",1100,760,") << dump_compact(*page);

  // Every face the screen uses has arrived, from the three families.
  const std::string families_loaded =
      "[...new Set([...document.fonts].filter((f) => f.status === 'loaded')"
      ".map((f) => f.family.replace(/\"/g, '')))].sort().join(', ')";
  const bool loaded =
      app.wait_for("return document.fonts.status === 'loaded' && " + families_loaded +
                   " === 'Geist Mono, Hanken Grotesk, Instrument Serif';");
  auto families = app.script("return [document.fonts.status, " + families_loaded + "];");
  EXPECT_TRUE(loaded) << (families ? dump_compact(*families) : families.error());

  // Run backup sits on the folder chip's line: their boxes share a band of the bar.
  auto boxes = app.script(
      "const box = (s) => { const r = document.querySelector(s).getBoundingClientRect();"
      " return [r.top, r.bottom, r.left, r.right]; };"
      "return [box('.folder-chip'), box('.run-btn')];");
  ASSERT_TRUE(boxes.has_value()) << boxes.error();
  const Json& chip = (*boxes)[0];
  const Json& run = (*boxes)[1];
  EXPECT_LT(run[0].get<double>(), chip[1].get<double>()) << dump_compact(*boxes);
  EXPECT_LT(chip[0].get<double>(), run[1].get<double>()) << dump_compact(*boxes);
  EXPECT_GT(run[2].get<double>(), chip[3].get<double>()) << dump_compact(*boxes);

  // The faces come from the program: every style sheet, and every font a sheet names.
  auto sources = app.script(
      "const out = [];"
      "for (const sheet of document.styleSheets) {"
      "  out.push(sheet.href ?? location.href);"
      "  for (const rule of sheet.cssRules) {"
      "    if (!(rule instanceof CSSFontFaceRule)) continue;"
      "    for (const m of rule.style.getPropertyValue('src').matchAll(/url\\(\"?([^\")]+)/g))"
      "      out.push(new URL(m[1], sheet.href ?? location.href).href);"
      "  }"
      "}"
      "return out;");
  ASSERT_TRUE(sources.has_value()) << sources.error();
  size_t fonts = 0;
  bool font_sheet = false;
  for (const Json& entry : *sources) {
    const std::string url = entry.get<std::string>();
    EXPECT_TRUE(url.starts_with("tarnwick://localhost/")) << url;
    font_sheet = font_sheet || url.starts_with("tarnwick://localhost/css2?family=");
    if (url.ends_with(".woff2")) ++fonts;
  }
  EXPECT_TRUE(font_sheet) << dump_compact(*sources);
  EXPECT_EQ(fonts, 16u) << dump_compact(*sources);

  // The web view's record of what it asked of other hosts (it lists those, not the program's
  // own scheme) holds no font. The album covers come from the stand-in, so it is not empty
  // once they have.
  EXPECT_TRUE(app.wait_for("return performance.getEntriesByType('resource').length > 0;"))
      << "the web view recorded no request to another host";
  auto resources =
      app.script("return performance.getEntriesByType('resource').map((e) => e.name);");
  ASSERT_TRUE(resources.has_value()) << resources.error();
  for (const Json& entry : *resources)
    EXPECT_FALSE(is_font_request(entry.get<std::string>())) << entry;
  // Nor did any of the hosts the build points at (all the stand-in) get one.
  auto paths = standin_->control("paths");
  ASSERT_TRUE(paths.has_value()) << paths.error();
  EXPECT_GT(paths->size(), 0u);
  for (const Json& path : *paths)
    EXPECT_FALSE(is_font_request(path.get<std::string>())) << path;
}

}  // namespace
}  // namespace tw::e2e
