import { equal, equalDeep, ok, shown, text } from "./assert.mjs";
import { test } from "./harness.mjs";
import { albums, expect_tiles, hits, page_of, signed_in, submit_search } from "./main-fixtures.mjs";

/** An image of the given size that loads without the network. */
const picture = (w, h) =>
  "data:image/svg+xml," +
  encodeURIComponent(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}"><rect width="${w}" height="${h}" fill="#89a"/></svg>`,
  );

const sizes = (page) =>
  page
    .locator(".gallery")
    .first()
    .evaluate((g) =>
      [...g.querySelectorAll(".g-row")].map((row) =>
        [...row.querySelectorAll(".tile")]
          .map((t) => {
            const r = t.getBoundingClientRect();
            return `${Math.round(r.width)}x${Math.round(r.height)}`;
          })
          .join(" "),
      ),
    );

/** Sets the window so that the gallery itself is `width` pixels wide. */
async function gallery_width(page, width) {
  const measure = () =>
    page
      .locator(".gallery")
      .first()
      .evaluate((g) => g.clientWidth);
  const viewport = page.viewportSize();
  await page.setViewportSize({ width: viewport.width + width - (await measure()), height: viewport.height });
  await page.waitForFunction((w) => document.querySelector(".gallery").clientWidth === w, width);
}

test("gallery: real tiles are laid out in rows at the gallery's width and follow a resize", async ({ open }) => {
  const list = albums("a", 7);
  // Tall enough that all seven rows of the narrow gallery are in view.
  const { page } = await open({
    answers: { ...signed_in, list_albums: { value: list } },
    viewport: { width: 1100, height: 2000 },
  });
  await expect_tiles(
    page,
    list.map((a) => a.id),
  );
  await gallery_width(page, 1100);
  await page.waitForFunction(() => document.querySelector(".g-row .tile").style.width === "360px");
  equalDeep(await sizes(page), ["360x248 360x248 360x248", "360x248 360x248 360x248", "374x258"]);

  await gallery_width(page, 300);
  await page.waitForFunction(() => document.querySelector(".g-row .tile").style.width === "300px");
  equalDeep(await sizes(page), Array(7).fill("300x207"));
});

test("gallery: a tile takes its image's proportions when it loads", async ({ open }) => {
  const list = albums("a", 8);
  list[0].cover_url = picture(600, 100);
  list[1].cover_url = picture(0, 0);
  list[2].cover_url = "/missing-cover.jpg";
  const { page } = await open({ answers: { ...signed_in, list_albums: { value: list } } });
  await expect_tiles(
    page,
    list.map((a) => a.id),
  );
  await gallery_width(page, 1100);
  // Ratio 6 fills a row alone; the rest keep the assumed ratio.
  await page.waitForFunction(() => document.querySelector(".g-row .tile").style.width === "1100px");
  equalDeep(await sizes(page), ["1100x183", "360x248 360x248 360x248", "360x248 360x248 360x248", "374x258"]);
  equal(await page.locator('.tile[data-id="a3"] .tile-empty').count(), 1);
});

test("gallery: album captions, selection and photo labels", async ({ open }) => {
  const list = [
    { id: "x1", title: "Summer", photos: 1, videos: 0, is_virtual: false, kind: "set", cover_url: null },
    { id: "x2", title: "", photos: 0, videos: 0, is_virtual: false, kind: "set", cover_url: null },
    { id: "x3", title: "Not in a set", photos: 1234, videos: 1, is_virtual: true, kind: "notinset", cover_url: null },
    { id: "x4", title: "Clips", photos: 2, videos: 1500, is_virtual: false, kind: "set", cover_url: null },
  ];
  const photos = hits("p", 2);
  photos[0].thumb_url = "https://live.staticflickr.com/1/2_ab_q.jpg";
  photos[1] = { ...photos[1], license: "All rights reserved", license_id: "0", usable: false };
  const { page } = await open({
    answers: { ...signed_in, list_albums: { value: list }, search_photos: { value: page_of(photos, 1, 1, 2) } },
  });
  await expect_tiles(page, ["x1", "x2", "x3", "x4"]);
  equalDeep(await page.locator(".tile-title").allTextContents(), ["Summer", "Untitled", "Not in a set", "Clips"]);
  equalDeep(await page.locator(".tile-count").allTextContents(), [
    "1 photo",
    "0 photos",
    "1,234 photos · 1 video · virtual",
    "2 photos · 1500 videos",
  ]);
  equal(await page.locator(".tile-title").first().getAttribute("title"), "Summer");

  const tile = page.locator('.tile[data-id="x3"]');
  await tile.click();
  equal(await tile.getAttribute("class"), "tile sel");
  equal(await tile.locator(".sel-ring").count(), 1);
  equal(await tile.locator(".sel-check svg path").getAttribute("d"), "m5 12 5 5L20 6");
  await tile.click();
  equal(await tile.getAttribute("class"), "tile");
  equal(await tile.locator(".sel-ring, .sel-check").count(), 0);
  equal(await tile.locator(".sel-empty").count(), 1);

  await submit_search(page, "photos", "harbour");
  await expect_tiles(page, ["p0", "p1"]);
  equal(
    await page.locator('.tile[data-id="p0"] img').getAttribute("src"),
    "https://live.staticflickr.com/1/2_ab_n.jpg",
  );
  equalDeep(await page.locator(".lic-label").allTextContents(), ["CC BY 2.0", "All rights reserved"]);
  equal(await page.locator(".tile-license").nth(1).getAttribute("title"), "All rights reserved");
  equalDeep(
    await page.locator(".tile-license .dot").evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundColor)),
    ["rgb(16, 160, 94)", "rgb(232, 96, 44)"],
  );
  // Photo rows use the lower target height: a last row of 1.5 × 232.
  equalDeep(await sizes(page), ["348x232 348x232"]);
});

test("gallery: of 2,000 album tiles those in view are drawn, the rest scroll in (time printed)", async ({ open }) => {
  const list = albums("big", 2000).map((a, i) => ({ ...a, videos: i % 3, is_virtual: i % 50 === 0 }));
  const { page, fake } = await open({ answers: { ...signed_in, list_albums: { defer: true } } });
  await fake.waitForHeld("list_albums");
  await shown(page, ".loading-stage");
  await gallery_width(page, 1100);
  const started = await page.evaluate(() => performance.now());
  await fake.resolve("list_albums", list);
  const drawn = await page.evaluate(
    () =>
      new Promise((done) => {
        const check = () => {
          if (document.querySelector('.gallery .tile[data-id="big0"]')) {
            requestAnimationFrame(() => done(performance.now()));
          } else requestAnimationFrame(check);
        };
        check();
      }),
  );
  // A click on one tile of the 2,000: from the click to the next frame.
  const selected = await page.evaluate(
    () =>
      new Promise((done) => {
        const start = performance.now();
        document.querySelector('.tile[data-id="big7"]').click();
        requestAnimationFrame(() => done(performance.now() - start));
      }),
  );
  await shown(page, '.tile.sel[data-id="big7"]');
  console.log(
    `     2,000 album tiles: drawn ${Math.round(drawn - started)} ms after the answer; ` +
      `a selection redrawn in ${Math.round(selected)} ms`,
  );
  ok((await text(page, ".band-sub")) === "2,000 photosets");
  // At 1100 px three albums fill a row of 248 px: 666 such rows, then one of 258 px with two.
  await gallery_width(page, 1100);
  await page.waitForFunction(() => document.querySelector(".g-row .tile").style.width === "360px");
  equal(await page.locator(".gallery").evaluate((g) => g.getBoundingClientRect().height), 666 * 258 + 268);
  const drawn_tiles = await page.locator(".gallery .tile").count();
  ok(drawn_tiles >= 9 && drawn_tiles < 100, `${drawn_tiles} tiles drawn`);

  // The bottom of the scroll shows the last row, in its place; the first rows are dropped.
  const bottom = await page.evaluate(
    () =>
      new Promise((done) => {
        const content = document.querySelector(".content");
        content.scrollTop = content.scrollHeight;
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            const last = document.querySelector('.tile[data-id="big1999"]');
            const gallery = document.querySelector(".gallery").getBoundingClientRect();
            done({
              first: document.querySelector('.tile[data-id="big0"]') !== null,
              lastTop: last ? Math.round(last.parentElement.getBoundingClientRect().top - gallery.top) : null,
              lastSize: last ? last.style.width + " " + last.style.height : null,
            });
          }),
        );
      }),
  );

  equalDeep(bottom, { first: false, lastTop: 666 * 258, lastSize: "374px 258px" });
  await page.locator('.tile[data-id="big1998"]').click();
  await shown(page, '.tile.sel[data-id="big1998"]');

  // Back at the top the first rows are drawn again, with their selection.
  await page.evaluate(() => {
    document.querySelector(".content").scrollTop = 0;
  });
  await shown(page, '.tile.sel[data-id="big7"]');
  equal(await page.locator('.tile[data-id="big1998"]').count(), 0);
});
