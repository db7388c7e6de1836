// In the real window, the page's relative "/seed/…" addresses reach the carried photographs:
// an image loads at its asked size, the same address gives the same bytes, and an ill-formed
// address is refused with its status and reason instead of falling back to the page.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "lib/run.hpp"
#include "shell/app_impl.hpp"
#include "shell/page_loop.hpp"
#include "shell/program_window.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

// The page asks for three photographs: two at sizes the server should accept, and one with a zero
// width that it must refuse. This lets the first test check loaded and failed images on the same
// page.
constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>photos</title></head>
<body>
<img id="strip" src="/seed/tarnwick-login-1-2026-03-07/420/300" alt="">
<img id="tile" src="/seed/tarnwick-ph-5-0/387/258" alt="">
<img id="bad" src="/seed/tarnwick-ph-5-1/0/258" alt="">
</body></html>)";

// Each test opens its own window over a fresh temporary data folder, so nothing stored by one test
// is seen by the next.
class PlaceholderWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = test::open_program_window(kPage, DataDir::at(data_.path()));
    // open_program_window records a failure and leaves app null when the window cannot open, so
    // this stops the test before page() dereferences it.
    ASSERT_TRUE(window_->app);
  }
  Json page(const std::string& body) { return test::page_value(*window_->app, body); }

  // Members are destroyed in reverse order, so window_ goes before data_ and the window is closed
  // before its data folder is removed.
  test::TempDir data_;
  std::unique_ptr<test::ProgramWindow> window_;
};

TEST_F(PlaceholderWindow, ImagesLoadAtTheirAskedSizeFromThePagesOwnOrigin) {
  // settle resolves on either load or error, so the refused image cannot keep Promise.all waiting,
  // and an image that is already complete settles at once.
  const Json sizes = page(R"(
    const settle = (img) => img.complete ? Promise.resolve() : new Promise((ok) => {
      img.addEventListener("load", ok); img.addEventListener("error", ok); });
    const imgs = [...document.images];
    await Promise.all(imgs.map(settle));
    return imgs.map((i) => [i.id, i.currentSrc, i.naturalWidth, i.naturalHeight]);
  )");
  // The refused image still reports its asked address as currentSrc. Because its answer is not an
  // image, its natural size is 0 by 0, not the 258 height it asked for.
  EXPECT_EQ(sizes, Json::parse(R"([
    ["strip", "tarnwick://localhost/seed/tarnwick-login-1-2026-03-07/420/300", 420, 300],
    ["tile", "tarnwick://localhost/seed/tarnwick-ph-5-0/387/258", 387, 258],
    ["bad", "tarnwick://localhost/seed/tarnwick-ph-5-1/0/258", 0, 0]
  ])"))
      << sizes;
}

TEST_F(PlaceholderWindow, AnswersCarryTheirStatusAndStableBytes) {
  // Paths are fetched one after another. For each, the page reports the status, the first three
  // bytes in hex, a SHA-256 digest of the whole body and the first 40 bytes as text, which is
  // where a refusal's reason appears.
  const Json answers = page(R"(
    const ask = async (path) => {
      const r = await fetch(path);
      const bytes = new Uint8Array(await r.arrayBuffer());
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
      const hex = (a) => [...a].map((b) => b.toString(16).padStart(2, "0")).join("");
      return [r.status, hex(bytes.slice(0, 3)), hex(digest),
              new TextDecoder().decode(bytes.slice(0, 40))];
    };
    const paths = ["/seed/s/440/300", "/seed/s/440/300", "/seed/s/0/300", "/seed/s/440/3000",
                   "/seed/s/440", "/seed/s/x/300"];
    const out = [];
    for (const p of paths) out.push(await ask(p));
    return out;
  )");
  // Checking the count first keeps the fixed indexes below within the array.
  ASSERT_TRUE(answers.is_array() && answers.size() == 6) << answers;
  EXPECT_EQ(answers[0][0], 200);
  // Every JPEG starts with the start-of-image marker ff d8 followed by another ff marker byte.
  EXPECT_EQ(answers[0][1], "ffd8ff") << "not a JPEG";
  // Answers 0 and 1 come from the same address, so equal digests show the bytes do not vary
  // between requests.
  EXPECT_EQ(answers[0][2], answers[1][2]) << "the same address gave other bytes";
  // These line up with answers 2 to 5: a zero width, a height of 3000, a missing height (which
  // matches no route and gives 404) and a non-numeric width.
  const std::pair<int, std::string> refusals[] = {{400, "the width and height must be"},
                                                  {400, "the width and height must be"},
                                                  {404, "no such photo"},
                                                  {400, "the width and height must be"}};
  for (size_t i = 0; i < std::size(refusals); ++i) {
    const Json& a = answers[i + 2];
    SCOPED_TRACE(a.dump());
    EXPECT_EQ(a[0], refusals[i].first);
    // Refused with its reason, not answered with the page as an unknown path would be.
    EXPECT_TRUE(a[3].get<std::string>().starts_with(refusals[i].second));
  }
}

}  // namespace
}  // namespace tw
