import { equal, equalDeep, gone, idle, ok, screen, shown, text } from "./assert.mjs";
import { test } from "./harness.mjs";
import {
  ada,
  albums,
  band_title,
  bob,
  cleo,
  count,
  expect_tiles,
  hits,
  open_recent_menu,
  page_of,
  signed_in,
  submit_search,
  tile_ids,
} from "./main-fixtures.mjs";

const own = albums("own", 3);
const bobs = albums("bob", 2);

test("main view: own albums, a member's, and back to the own ones from the cache", async ({ open }) => {
  const { page, fake } = await open({
    answers: {
      ...signed_in,
      list_albums: { value: own },
      list_user_albums: { value: bobs },
      resolve_user: { value: bob },
      add_recent_user: { value: [bob] },
    },
  });
  await expect_tiles(page, ["own0", "own1", "own2"]);
  equal(await band_title(page), "Your photosets");
  equal(await text(page, ".band-sub"), "3 photosets");
  await page.locator('.tile[data-id="own1"]').click();

  await submit_search(page, "people", "  bobr ");
  await expect_tiles(page, ["bob0", "bob1"]);
  equalDeep(
    (await fake.calls("resolve_user")).map((c) => c.args),
    [{ input: "bobr" }],
  );
  equalDeep(
    (await fake.calls("list_user_albums")).map((c) => c.args),
    [{ nsid: bob.nsid }],
  );
  equalDeep(
    (await fake.calls("add_recent_user")).map((c) => c.args),
    [{ user: bob }],
  );
  equal(await band_title(page), "Bob Rivers");
  equal(await text(page, ".band-sub"), "@bobr · 2 public photosets · viewing public photos only");
  equal(await text(page, ".user-avatar"), "BR");
  equal(await page.locator(".user-avatar").evaluate((e) => getComputedStyle(e).backgroundColor), "rgb(255, 180, 84)");
  // A successful lookup empties the field; the selection went with the view.
  equal(await page.locator(".searchbar input").inputValue(), "");
  equal(await page.locator(".tile.sel").count(), 0);

  await page.getByRole("button", { name: "Back to your photosets" }).click();
  await expect_tiles(page, ["own0", "own1", "own2"]);
  equal(await count(fake, "list_albums"), 1);
  equal(await count(fake, "get_pending_job"), 2);
  equal(await page.locator(".tile.sel").count(), 0);
  equal(await page.locator(".back-btn").count(), 0);

  // The same member again, from the recent menu: the cached list, no lookup.
  await page.locator(".search-toggle .seg:text-is('People')").click();
  await open_recent_menu(page);
  await page.locator(".search-menu .menu-item").first().dispatchEvent("mousedown");
  await expect_tiles(page, ["bob0", "bob1"]);
  equal(await count(fake, "list_user_albums"), 1);
  equal(await count(fake, "resolve_user"), 1);

  // A refresh in the member's view asks again and replaces the cached list.
  await fake.answer("list_user_albums", { value: albums("bob", 3) });
  await page.getByRole("button", { name: "Refresh albums" }).click();
  await expect_tiles(page, ["bob0", "bob1", "bob2"]);
  equal(await count(fake, "list_user_albums"), 2);
  await page.locator(".brand").click();
  await page.locator(".search-toggle .seg:text-is('People')").click();
  await open_recent_menu(page);
  await page.locator(".search-menu .menu-item").first().dispatchEvent("mousedown");
  await expect_tiles(page, ["bob0", "bob1", "bob2"]);
  equal(await count(fake, "list_user_albums"), 2);
});

test("main view: the brand reloads the pending run only, refresh reloads the albums", async ({ open }) => {
  const { page, fake } = await open({ answers: { ...signed_in, list_albums: [{ value: own }, { defer: true }] } });
  await expect_tiles(page, ["own0", "own1", "own2"]);
  await page.locator('.tile[data-id="own0"]').click();
  equal(await page.locator(".tile.sel").count(), 1);

  await page.locator(".brand").click();
  await fake.waitForCall("get_pending_job", 2);
  await idle(page);
  equal(await count(fake, "list_albums"), 1);
  equal(await page.locator(".tile.sel").count(), 0);

  await page.locator('.tile[data-id="own2"]').click();
  await page.getByRole("button", { name: "Refresh photosets" }).click();
  await shown(page, ".loading-stage");
  equal(await text(page, ".loading-overlay .logout-text"), "Loading Ada Lovelace's photosets…");
  equal(await text(page, ".band-sub"), "— photosets");
  ok(await page.getByRole("button", { name: "Refresh photosets" }).isDisabled());
  await fake.resolve("list_albums", albums("new", 1));
  await expect_tiles(page, ["new0"]);
  equal(await page.locator(".tile.sel").count(), 0);
  equal(await count(fake, "list_albums"), 2);
  ok(await page.getByRole("button", { name: "Refresh photosets" }).isEnabled());
});

test("main view: the first load starts behind the terms screen, the avatar after acceptance", async ({ open }) => {
  const { page, fake } = await open({
    answers: { get_consent: { value: "2026-01-01" }, restore_session: { value: ada }, list_albums: { value: own } },
  });
  await shown(page, ".consent");
  await fake.waitForCall("list_albums");
  equal(await count(fake, "get_pending_job"), 1);
  equal(await count(fake, "get_avatar"), 0);
  await page.locator(".consent-check input").check();
  await page.locator(".consent .btn-primary").click();
  await expect_tiles(page, ["own0", "own1", "own2"]);
  await fake.waitForCall("get_avatar");
  equal(await count(fake, "list_albums"), 1);
});

test("main view: answers to an earlier load are dropped", async ({ open }) => {
  const { page, fake } = await open({
    answers: {
      ...signed_in,
      list_albums: { defer: true },
      get_pending_job: { defer: true },
      list_user_albums: { defer: true },
      resolve_user: { value: bob },
      search_photos: { defer: true },
    },
  });
  await shown(page, ".app");
  await fake.waitForHeld("list_albums");
  await submit_search(page, "people", "bobr");
  await fake.waitForHeld("list_user_albums");

  // The own list arrives late: it must not show (or be filed) under Bob.
  await fake.resolve("list_albums", own);
  await fake.resolve("get_pending_job", { albums: [], size: "Large", dest_dir: "/x" });
  await idle(page);
  equal(await band_title(page), "Bob Rivers");
  await shown(page, ".loading-stage");
  equal(await page.locator(".gallery .tile:not(.placeholder)").count(), 0);
  await fake.resolve("list_user_albums", bobs);
  await expect_tiles(page, ["bob0", "bob1"]);

  // The late own list was not cached either: the own view asks again.
  await page.locator(".brand").click();
  await fake.waitForCall("list_albums", 2);
  await fake.resolve("list_albums", albums("own", 1));
  await expect_tiles(page, ["own0"]);

  // Two searches: the first one's page lands after the second was asked.
  await submit_search(page, "photos", "cats");
  await submit_search(page, "photos", "dogs");
  await fake.waitForCall("search_photos", 2);
  await fake.resolve("search_photos", page_of(hits("cat", 3), 1, 3, 9));
  await idle(page);
  await shown(page, ".loading-stage");
  equal(await text(page, ".band-sub"), "— results across Flickr · license shown on each photo");
  await fake.resolve("search_photos", page_of(hits("dog", 2), 1, 2, 4));
  await expect_tiles(page, ["dog0", "dog1"]);

  // A "Load more" of that search answers after a new search began.
  await page.getByRole("button", { name: "Load more" }).click();
  await fake.waitForCall("search_photos", 3);
  await submit_search(page, "photos", "owls");
  await fake.waitForCall("search_photos", 4);
  await fake.resolve("search_photos", page_of(hits("dogmore", 2), 2, 2, 4));
  await idle(page);
  equal(await page.locator(".gallery .tile:not(.placeholder)").count(), 0);
  await fake.resolve("search_photos", page_of(hits("owl", 1), 1, 2, 2));
  await expect_tiles(page, ["owl0"]);
  // Its own "Load more" is not held up by the dropped one.
  await page.getByRole("button", { name: "Load more" }).click();
  await fake.waitForCall("search_photos", 5);
  equalDeep((await fake.calls("search_photos")).at(-1).args, { query: "owls", page: 2 });
  await fake.resolve("search_photos", page_of(hits("owlmore", 1), 2, 2, 2));
  await expect_tiles(page, ["owl0", "owlmore0"]);
  // A failure of an earlier load is not shown either.
  equal(await page.locator(".content .error").count(), 0);
});

test("main view: a late failure of an earlier load is not shown", async ({ open }) => {
  const { page, fake } = await open({
    answers: {
      ...signed_in,
      list_albums: { defer: true },
      list_user_albums: { value: bobs },
      resolve_user: { value: bob },
    },
  });
  await fake.waitForHeld("list_albums");
  await submit_search(page, "people", "bobr");
  await expect_tiles(page, ["bob0", "bob1"]);
  await fake.reject("list_albums", "network error: timed out");
  await idle(page);
  equal(await page.locator(".content .error").count(), 0);
  equal(await screen(page), "main");
});

test("main view: search with Load more and its counts", async ({ open }) => {
  const { page, fake } = await open({
    answers: {
      ...signed_in,
      search_photos: [{ value: page_of(hits("a", 3), 1, 3, 12345) }, { defer: true }],
      add_recent_search: { value: ["sunset"] },
    },
  });
  await shown(page, ".app");
  await submit_search(page, "photos", " sunset ");
  await expect_tiles(page, ["a0", "a1", "a2"]);
  equalDeep(
    (await fake.calls("search_photos")).map((c) => c.args),
    [{ query: "sunset", page: 1 }],
  );
  equal(await band_title(page), "\u201Csunset\u201D");
  equal(await text(page, ".band-sub"), "12,345 results across Flickr · license shown on each photo");
  equal(await text(page, ".load-more .muted"), "Showing 3 of 12,345");
  equal(await page.locator(".legend").count(), 1);
  equal(await page.locator(".refresh-btn").count(), 0);
  // The field keeps its text after a photo search.
  equal(await page.locator(".searchbar input").inputValue(), " sunset ");

  await page.locator('.tile[data-id="a1"]').click();
  await page.getByRole("button", { name: "Load more" }).click();
  const busy = page.locator(".load-more .btn-ghost");
  equal(await busy.textContent(), "Loading…");
  ok(await busy.isDisabled());
  await busy.click({ force: true });
  await fake.resolve("search_photos", page_of(hits("b", 2), 2, 3, 12345));
  await expect_tiles(page, ["a0", "a1", "a2", "b0", "b1"]);
  equalDeep(
    (await fake.calls("search_photos")).map((c) => c.args.page),
    [1, 2],
  );
  equal(await text(page, ".load-more .muted"), "Showing 5 of 12,345");
  // "Load more" keeps the selection.
  equal(await page.locator('.tile.sel[data-id="a1"]').count(), 1);

  await fake.answer("search_photos", { value: page_of(hits("c", 1), 3, 3, 0) });
  await page.getByRole("button", { name: "Load more" }).click();
  await expect_tiles(page, ["a0", "a1", "a2", "b0", "b1", "c0"]);
  // The last page: no button; a total of 0 shows the plain count.
  equal(await page.locator(".load-more .btn-ghost").count(), 0);
  equal(await text(page, ".load-more .muted"), "Showing 6");

  // Searching the same query again asks page 1 afresh.
  await fake.answer("search_photos", { value: page_of([], 1, 0, 0) });
  await page.locator(".searchbar input").press("Enter");
  await fake.waitForCall("search_photos", 4);
  equalDeep((await fake.calls("search_photos")).at(-1).args, { query: "sunset", page: 1 });
  await shown(page, ".gallery-empty");
  equal(await text(page, ".gallery-empty"), "No photos found.");
  equal(await page.locator(".load-more").count(), 0);
});

test("main view: failures of the lists, the search, Load more and the lookup are shown", async ({ open }) => {
  const { page, fake } = await open({
    answers: {
      ...signed_in,
      list_albums: [{ error: "network error: connection refused" }, { value: own }],
      resolve_user: { error: "No Flickr user with that username or URL" },
      search_photos: [
        { error: "flickr error: Invalid API Key" },
        { value: page_of(hits("a", 2), 1, 2, 4) },
        { error: "rate limited by Flickr; gave up after retries" },
        { value: page_of(hits("b", 2), 2, 2, 4) },
      ],
    },
  });
  await shown(page, ".content .error");
  equal(await text(page, ".content .error"), "Failed to load: network error: connection refused");
  equal(await text(page, ".gallery-empty"), "No photosets found.");
  equal(await page.locator(".dlbar").count(), 0);
  ok(await page.getByRole("button", { name: "Refresh photosets" }).isDisabled());
  // Going back to the view tries again; the failure was not cached.
  await page.locator(".brand").click();
  await expect_tiles(page, ["own0", "own1", "own2"]);
  equal(await page.locator(".content .error").count(), 0);

  await submit_search(page, "people", "nobody");
  await shown(page, ".band .error");
  equal(await text(page, ".band .error"), "Lookup failed: No Flickr user with that username or URL");
  equal(await band_title(page), "Your photosets");
  equal(await page.locator(".searchbar input").inputValue(), "nobody");
  ok(await page.locator(".search-go").isEnabled());

  await submit_search(page, "photos", "cats");
  await shown(page, ".content .error");
  equal(await text(page, ".content .error"), "Failed to load: flickr error: Invalid API Key");
  equal(await text(page, ".gallery-empty"), "No photos found.");
  // The lookup's failure stays until the next lookup.
  equal(await text(page, ".band .error"), "Lookup failed: No Flickr user with that username or URL");

  await page.locator(".searchbar input").press("Enter");
  await expect_tiles(page, ["a0", "a1"]);
  equal(await page.locator(".content .error").count(), 0);
  await page.getByRole("button", { name: "Load more" }).click();
  await shown(page, ".content .error");
  equal(await text(page, ".content .error"), "Failed to load: rate limited by Flickr; gave up after retries");
  equalDeep(await tile_ids(page), ["a0", "a1"]);
  await page.getByRole("button", { name: "Load more" }).click();
  await expect_tiles(page, ["a0", "a1", "b0", "b1"]);
  equal(await screen(page), "main");
  equal(await count(fake, "logout"), 0);
});

// How the failing call is reached, from a signed-in main screen.
const reauth_cases = [
  // The first load fails as soon as the member is known.
  ["the album list", { list_albums: { error: "worker error: flickr said reauth_required, sorry" } }, async () => {}],
  [
    "Load more",
    { search_photos: [{ value: page_of(hits("a", 1), 1, 2, 2) }, { error: "reauth_required" }] },
    async (page) => {
      await shown(page, ".app");
      await submit_search(page, "photos", "cats");
      await page.getByRole("button", { name: "Load more" }).click();
    },
  ],
  ["the member lookup", { resolve_user: { error: "reauth_required" } }, (page) => submit_search(page, "people", "bob")],
  [
    "a member's list",
    { resolve_user: { value: bob }, list_user_albums: { error: "reauth_required" } },
    (page) => submit_search(page, "people", "bob"),
  ],
];

for (const [name, answers, act] of reauth_cases) {
  test(`main view: "reauth_required" in a failure of ${name} signs out at once`, async ({ open }) => {
    const { page, fake } = await open({
      answers: {
        ...signed_in,
        get_recent_searches: { value: ["cats"] },
        get_recent_users: { value: [cleo] },
        login: { value: { user_nsid: "99@N09", username: "zed", fullname: "" } },
        ...answers,
      },
    });
    await act(page);
    await shown(page, ".login");
    equal(await count(fake, "logout"), 1);
    equal(await page.locator(".logout-overlay").count(), 0);

    // The next member starts from a clean screen: own view, empty lists and field.
    await fake.answer("list_albums", { value: albums("zed", 1) });
    const before = await count(fake, "list_albums");
    await page.locator(".login-cta").click();
    await expect_tiles(page, ["zed0"]);
    equal(await count(fake, "list_albums"), before + 1);
    equal(await band_title(page), "Your photosets");
    equal(await page.locator(".searchbar input").inputValue(), "");
    equal(await page.locator(".search-toggle .seg.on").textContent(), "Photos");
    await page.locator(".searchbar input").focus();
    await idle(page);
    equal(await page.locator(".search-menu").count(), 0);
    equal(await page.locator(".error").count(), 0);
  });
}

test("main view: loading texts and a member without a real name", async ({ open }) => {
  const { page, fake } = await open({
    answers: {
      get_consent: { value: "2026-06-29" },
      restore_session: { value: { ...ada, fullname: "" } },
      list_albums: { defer: true },
      list_user_albums: { defer: true },
      resolve_user: { value: cleo },
      search_photos: { defer: true },
    },
  });
  await shown(page, ".loading-stage");
  equal(await text(page, ".loading-overlay .logout-text"), "Loading ada's photosets…");
  equal(await text(page, ".me-avatar"), "AD");
  await submit_search(page, "people", "cleo");
  await fake.waitForHeld("list_user_albums");
  equal(await text(page, ".loading-overlay .logout-text"), "Loading cleo's photosets…");
  equal(await band_title(page), "cleo");
  equal(await text(page, ".user-avatar"), "CL");
  equal(await text(page, ".band-sub"), "@cleo · — public photosets · viewing public photos only");
  await submit_search(page, "photos", "owls");
  await fake.waitForHeld("search_photos");
  equal(await text(page, ".loading-overlay .logout-text"), "Searching Flickr…");
  // The placeholder: ten pulsing tiles from one run of the photo service.
  const sources = await page
    .locator(".tile.placeholder img")
    .evaluateAll((els) => els.map((e) => e.getAttribute("src")));
  equal(sources.length, 10);
  const runs = new Set(sources.map((s) => s.match(/^\/seed\/tarnwick-ph-(\d+)-(\d+)\/(\d+)\/(\d+)$/)[1]));
  equal(runs.size, 1);
  equal(await page.locator(".loading-stage .gallery").getAttribute("aria-hidden"), "true");
});

test("main view: the avatar picture replaces the initials once it is known", async ({ open }) => {
  const pic =
    "data:image/svg+xml," + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>');
  const { page } = await open({ answers: { ...signed_in, get_avatar: { value: pic } } });
  await shown(page, "img.me-avatar");
  equal(await page.locator("img.me-avatar").getAttribute("alt"), "Ada Lovelace");
});

test("main view: no window buttons where the user agent says Mac", async ({ open }) => {
  const { page } = await open({
    answers: signed_in,
    userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)",
  });
  await shown(page, ".topbar .me");
  equal(await page.locator(".win-controls").count(), 0);
  await gone(page, ".boot");
});
