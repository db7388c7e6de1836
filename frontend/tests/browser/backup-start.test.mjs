import { equal, equalDeep, gone, idle, ok, shown, text } from "./assert.mjs";
import { test } from "./harness.mjs";
import { bob, count, expect_tiles, hits, page_of, submit_search } from "./main-fixtures.mjs";
import { albums } from "./main-fixtures.mjs";
import { bar_button, face_is, open_main, reads, select, start_run, started_at_pattern } from "./backup-fixtures.mjs";

test("backup: choosing the folder (cancelled dialog, failed set_last_dir, unwritable folder)", async ({ open }) => {
  const { page, fake } = await open_main(open, {
    "plugin:dialog|open": [
      { value: null },
      { value: "/mnt/one" },
      { value: "/mnt/one" },
      { value: null },
      { value: "/mnt/two" },
    ],
    set_last_dir: [{ error: "Permission denied (os error 13)" }, { value: null }],
    check_dir_writable: { value: false },
  });
  await reads(page, ".folder-path", "No folder chosen");
  equal(await page.locator(".folder-chip").getAttribute("title"), "Choose destination folder");

  // Cancelled: nothing stored, nothing changes.
  await page.locator(".folder-chip").click();
  await fake.waitForCall("plugin:dialog|open", 1);
  await idle(page);
  equal(await count(fake, "set_last_dir"), 0);
  equalDeep((await fake.calls("plugin:dialog|open"))[0].args, { options: { directory: true, multiple: false } });

  // The choice could not be stored: the chip keeps its value, no message.
  await page.locator(".folder-chip").click();
  await fake.waitForCall("set_last_dir", 1);
  await idle(page);
  await reads(page, ".folder-path", "No folder chosen");
  equal(await page.locator(".dlbar .error").count(), 0);

  await page.locator(".folder-chip").click();
  await reads(page, ".folder-path", "/mnt/one");
  equalDeep(
    (await fake.calls("set_last_dir")).map((c) => c.args),
    [{ dir: "/mnt/one" }, { dir: "/mnt/one" }],
  );

  // The remembered folder cannot be written: Run backup asks for another; cancelling stops before the review.
  await select(page, "own1");
  await page.locator(".run-btn").click();
  await fake.waitForCall("plugin:dialog|open", 4);
  await idle(page);
  equal(await page.locator(".review-panel").count(), 0);
  equalDeep(
    (await fake.calls("check_dir_writable")).map((c) => c.args),
    [{ path: "/mnt/one" }],
  );

  // The folder chosen there is stored, shown and used without a test of its own.
  await page.locator(".run-btn").click();
  await shown(page, ".review-panel");
  equal(await text(page, ".review-sub"), "1 photoset → /mnt/two");
  await reads(page, ".folder-path", "/mnt/two");
  equalDeep(
    (await fake.calls("check_dir_writable")).map((c) => c.args),
    [{ path: "/mnt/one" }, { path: "/mnt/one" }],
  );
  equalDeep((await fake.calls("set_last_dir")).at(-1).args, { dir: "/mnt/two" });
  // The layer itself does not close the review; its close button does.
  await page.locator(".review-layer").click({ position: { x: 5, y: 5 } });
  await shown(page, ".review-panel");
  await page.locator(".review-close").click();
  await gone(page, ".review-panel");
  equal(await count(fake, "download_albums"), 0);
});

test("backup: the estimate keeps its latest answer and is never asked in a search", async ({ open }) => {
  const { page, fake } = await open_main(open, {
    get_last_dir: { value: "/b" },
    estimate_backup: [
      { defer: true },
      {
        value: [
          { id: "own0", alreadySaved: 0 },
          { id: "own2", alreadySaved: 2 },
        ],
      },
      { error: "boom" },
    ],
    search_photos: { value: page_of(hits("p", 3), 1, 1, 3) },
  });
  await reads(page, ".folder-path", "/b");
  await idle(page);
  equal(await count(fake, "estimate_backup"), 0);
  await select(page, "own0");
  await fake.waitForCall("estimate_backup", 1);
  await select(page, "own2");
  await fake.waitForCall("estimate_backup", 2);
  // The own view sends no owner name: the back end uses the member's.
  equalDeep(
    (await fake.calls("estimate_backup")).map((c) => c.args),
    [
      { destDir: "/b", albums: [{ id: "own0", title: "own album 0", count: 1 }] },
      {
        destDir: "/b",
        albums: [
          { id: "own0", title: "own album 0", count: 1 },
          { id: "own2", title: "own album 2", count: 3 },
        ],
      },
    ],
  );
  await page.locator(".run-btn").click();
  await shown(page, ".review-panel");
  await reads(page, '.review-row[data-id="own2"] .review-saved', "2 already saved");
  // The older answer arrives late and is dropped.
  await fake.resolve("estimate_backup", [{ id: "own0", alreadySaved: 1 }]);
  await idle(page);
  equal(await text(page, '.review-row[data-id="own0"] .review-saved'), "All new");
  equal(await text(page, '.review-row[data-id="own2"] .review-saved'), "2 already saved");
  equal(await text(page, '.review-row[data-id="own0"] .review-count'), "1 photo");
  equal(await text(page, ".review-sub"), "2 photosets → /b");
  await page.locator(".review-cancel").click();
  await gone(page, ".review-panel");

  // Select all while all is selected asks nothing new; a failure leaves every row new.
  await bar_button(page, "Clear").click();
  await fake.waitForCall("estimate_backup", 2);
  await bar_button(page, "Select all").click();
  await fake.waitForCall("estimate_backup", 3);
  await bar_button(page, "Select all").click();
  await idle(page);
  equal(await count(fake, "estimate_backup"), 3);
  await page.locator(".run-btn").click();
  await shown(page, ".review-panel");
  equalDeep(await page.locator(".review-saved").allTextContents(), ["All new", "All new", "All new"]);
  await page.locator(".review-cancel").click();

  await submit_search(page, "photos", "cats");
  await expect_tiles(page, ["p0", "p1", "p2"]);
  await select(page, "p0");
  await select(page, "p2");
  await reads(page, ".run-btn", "Run backup · 2 photos");
  await page.locator(".run-btn").click();
  await shown(page, ".review-panel");
  equal(await text(page, ".review-name"), "Search - cats · Flickr search");
  equal(await text(page, ".review-saved"), "All new");
  equal(await text(page, ".review-sub"), "2 photos → /b");
  equal(await count(fake, "estimate_backup"), 3);
});

test("backup: review and start send the exact request of each view", async ({ open }) => {
  const bobs = albums("bob", 2);
  const { page, fake } = await open_main(
    open,
    {
      get_last_dir: { value: "/home/ada/Flickr" },
      resolve_user: { value: bob },
      list_user_albums: { value: bobs },
      estimate_backup: { value: [{ id: "bob1", alreadySaved: 5 }] },
      search_photos: { value: page_of(hits("p", 3), 1, 1, 3) },
      download_albums: { defer: true },
    },
    { storage: { "tarnwick-lang": "en" } },
  );
  await reads(page, ".dl-hint", "Select photosets to back up — click any cover.");
  await reads(page, ".run-btn", "Run backup");
  ok(await page.locator(".run-btn").isDisabled());
  ok(await bar_button(page, "Clear").isDisabled());

  await submit_search(page, "people", "bobr");
  await expect_tiles(page, ["bob0", "bob1"]);
  await select(page, "bob1");
  await reads(page, ".run-btn", "Run backup · 2 photos");
  await reads(page, ".dl-summary-count", "2");
  // The size menu: every size, the chosen one checked.
  await page.locator(".size-btn").click();
  equalDeep(await page.locator(".size-item").allTextContents(), [
    "Original",
    "Large 2048",
    "Large 1600",
    "Large",
    "Medium 800",
    "Medium 640",
    "Medium",
    "Small",
  ]);
  equal(await page.locator('.size-item[aria-checked="true"]').textContent(), "Original");
  await page.locator(".size-item", { hasText: "Large 1600" }).click();
  await gone(page, ".size-menu");
  await reads(page, ".size-value", "Large 1600");
  await fake.waitForCall("estimate_backup", 1);
  equalDeep((await fake.calls("estimate_backup"))[0].args, {
    destDir: "/home/ada/Flickr",
    ownerName: "bobr",
    albums: [{ id: "bob1", title: "bob album 1", count: 2 }],
  });

  await page.locator(".run-btn").click();
  await shown(page, ".review-panel");
  await reads(page, ".review-saved", "All 2 already saved");
  const req = await (async () => {
    await page.locator(".review-start").click();
    await fake.waitForCall("download_albums", 1);
    return (await fake.calls("download_albums"))[0].args.req;
  })();
  await gone(page, ".review-panel");
  ok(started_at_pattern.test(req.started_at), req.started_at);
  equalDeep(req, {
    albums: [{ id: "bob1", title: "bob album 1", is_virtual: false, kind: "set" }],
    size: "Large 1600",
    dest_dir: "/home/ada/Flickr",
    owner_name: "bobr",
    owner_nsid: bob.nsid,
    open_when_done: false,
    started_at: req.started_at,
    lang: "en",
  });
  // The bar's own record shows the run before any event.
  await face_is(page, "running");
  await reads(page, ".dl-status-title", "Backing up your photos…");
  await reads(page, ".dl-count", "0 / 2");
  await reads(page, ".dl-progress-top .pink", "0%");
  await reads(page, ".dl-status-sub", "/home/ada/Flickr");
  await fake.emit("download://progress", {
    completed: 0,
    total: 2,
    done: true,
    error: null,
    blocked: 0,
    cancelled: false,
    preparing: false,
    prepared: 2,
  });
  await fake.resolve("download_albums", null);
  await face_is(page, "finished");
  await bar_button(page, "Done").click();
  await face_is(page, "idle");

  // A search: the picked photos, the search's label as owner, no nsid, in the language of the moment.
  await submit_search(page, "photos", "cats");
  await expect_tiles(page, ["p0", "p1", "p2"]);
  await page.locator(".lang-switch button").first().click();
  await page.locator(".lang-item", { hasText: "Deutsch" }).click();
  await select(page, "p2");
  await select(page, "p0");
  await reads(page, ".run-btn", "Backup starten · 2 Fotos");
  const sreq = await start_run(page, fake);
  equalDeep(sreq, {
    albums: [],
    size: "Original",
    dest_dir: "/home/ada/Flickr",
    owner_name: "Suche - cats",
    photos: [
      { id: "p0", title: "" },
      { id: "p2", title: "" },
    ],
    open_when_done: false,
    started_at: sreq.started_at,
    lang: "de",
  });
});
