import { equal, equalDeep, idle, ok, page_timer, shown, text } from "./assert.mjs";
import { test } from "./harness.mjs";
import {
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
} from "./main-fixtures.mjs";

const dee = { nsid: "5@N05", username: "dee", realname: "Dee Ann Marsh" };

async function main_screen(open, answers = {}) {
  const opened = await open({
    answers: {
      ...signed_in,
      get_recent_users: { value: [bob, cleo, dee] },
      get_recent_searches: { value: ["cats", "dogs"] },
      ...answers,
    },
  });
  await shown(opened.page, ".app");
  await expect_tiles(opened.page, []);
  return opened;
}

const menu_labels = (page) => page.locator(".search-menu .menu-label").allTextContents();
const field = (page) => page.locator(".searchbar input");
const mode = (page, name) => page.locator(`.search-toggle .seg:text-is("${name}")`).click();

test("search bar: the recent menu opens on an empty focused field, per mode", async ({ open }) => {
  const { page } = await main_screen(open);
  equal(await page.locator(".search-menu").count(), 0);
  equal(await field(page).getAttribute("placeholder"), "Search Flickr");
  await field(page).focus();
  await shown(page, ".search-menu");
  equal(await text(page, ".menu-title"), "Recent searches");
  equalDeep(await menu_labels(page), ["cats", "dogs"]);
  equal(await page.locator(".search-menu .menu-ico").count(), 2);

  await mode(page, "People");
  // The press on the mode button blurred the field.
  await open_recent_menu(page);
  equal(await field(page).getAttribute("placeholder"), "Flickr URL or username…");
  equal(await text(page, ".menu-title"), "Recent people");
  equalDeep(await menu_labels(page), ["Bob Rivers", "cleo", "Dee Ann Marsh"]);
  equalDeep(await page.locator(".search-menu .menu-sub").allTextContents(), ["@bobr", "@cleo", "@dee"]);
  equalDeep(await page.locator(".search-menu .menu-avatar").allTextContents(), ["BR", "CL", "DM"]);
  // The menu's colours go by place in the list.
  equalDeep(
    await page
      .locator(".search-menu .menu-avatar")
      .evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundColor)),
    ["rgb(255, 122, 182)", "rgb(124, 156, 255)", "rgb(82, 207, 166)"],
  );

  // Typing closes it, emptying the field again opens it; blanks count as empty.
  await field(page).fill("bo");
  equal(await page.locator(".search-menu").count(), 0);
  await field(page).fill("   ");
  await shown(page, ".search-menu");
  // Switching modes keeps the text.
  await field(page).fill("someone");
  await mode(page, "Photos");
  equal(await field(page).inputValue(), "someone");
});

/** Blurs the field and resolves with the milliseconds until the menu is gone. */
function time_close(page) {
  return page.evaluate(
    () =>
      new Promise((done) => {
        const start = performance.now();
        const watcher = new MutationObserver(() => {
          if (!document.querySelector(".search-menu")) {
            watcher.disconnect();
            done(performance.now() - start);
          }
        });
        watcher.observe(document.body, { childList: true, subtree: true });
        document.querySelector(".searchbar input").blur();
      }),
  );
}

test("search bar: the menu closes 140 ms after the field loses focus, unless pressed", async ({ open }) => {
  const { page } = await main_screen(open);
  await field(page).focus();
  await shown(page, ".search-menu");
  const elapsed = await time_close(page);
  ok(elapsed >= 139, `closed after ${elapsed} ms`);

  // A press on the menu's own space keeps it open and the field focused.
  await field(page).focus();
  await shown(page, ".search-menu");
  await page.locator(".menu-title").click();
  // A close the press had set off would have come by the end of a longer page timer.
  await page_timer(page, 2 * 140);
  equal(await page.locator(".search-menu").count(), 1);
  ok(await field(page).evaluate((e) => document.activeElement === e));
  // A press on the menu within the 140 ms after a blur cancels the close.
  await page.evaluate(
    () =>
      new Promise((done) => {
        document.querySelector(".searchbar input").blur();
        setTimeout(() => {
          const title = document.querySelector(".search-menu .menu-title");
          title.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
          done();
        }, 60);
      }),
  );
  await page_timer(page, 2 * 140);
  equal(await page.locator(".search-menu").count(), 1);
  // And the next blur closes it again.
  ok((await time_close(page)) >= 139);
});

test("search bar: a recent search acts on the press and starts page 1", async ({ open }) => {
  const { page, fake } = await main_screen(open, {
    search_photos: { value: page_of(hits("d", 2), 1, 1, 2) },
    add_recent_search: { value: ["dogs", "cats"] },
  });
  await field(page).focus();
  // Press where the entry stands once the menu is drawn, not where it first appears.
  const item = page.locator('.search-menu .menu-item:has-text("dogs")');
  await item.waitFor({ state: "visible" });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const entry = await item.boundingBox();
  await page.mouse.move(entry.x + 20, entry.y + 10);
  await page.mouse.down();
  await expect_tiles(page, ["d0", "d1"]);
  equal(await page.locator(".search-menu").count(), 0);
  await page.mouse.up();
  equalDeep(
    (await fake.calls("search_photos")).map((c) => c.args),
    [{ query: "dogs", page: 1 }],
  );
  equalDeep(
    (await fake.calls("add_recent_search")).map((c) => c.args),
    [{ query: "dogs" }],
  );
  equal(await band_title(page), "\u201Cdogs\u201D");
  equal(await field(page).inputValue(), "");
  // The answer is the new list.
  await page.locator(".band-head h1").click();
  await open_recent_menu(page);
  equalDeep(await menu_labels(page), ["dogs", "cats"]);
  // The same search picked again is a new search.
  await page.locator('.search-menu .menu-item:has-text("dogs")').dispatchEvent("mousedown");
  await fake.waitForCall("search_photos", 2);
  equalDeep((await fake.calls("search_photos")).at(-1).args, { query: "dogs", page: 1 });
});

test("search bar: a recent member is opened without a lookup and moves to the front", async ({ open }) => {
  const { page, fake } = await main_screen(open, {
    resolve_user: { error: "No Flickr user with that username or URL" },
    list_user_albums: { value: albums("dee", 2) },
    add_recent_user: { value: [dee, bob, cleo] },
  });
  await mode(page, "People");
  await field(page).fill("nobody");
  await field(page).press("Enter");
  await shown(page, ".band .error");
  await field(page).fill("");
  await page.locator('.search-menu .menu-item:has-text("Dee Ann Marsh")').dispatchEvent("mousedown");
  await expect_tiles(page, ["dee0", "dee1"]);
  equal(await count(fake, "resolve_user"), 1);
  equalDeep(
    (await fake.calls("list_user_albums")).map((c) => c.args),
    [{ nsid: dee.nsid }],
  );
  equalDeep(
    (await fake.calls("add_recent_user")).map((c) => c.args),
    [{ user: dee }],
  );
  // The pick clears the lookup's failure; mode and text stay.
  equal(await page.locator(".band .error").count(), 0);
  equal(await page.locator(".search-toggle .seg.on").textContent(), "People");
  await page.locator(".band-head h1").click();
  await open_recent_menu(page);
  equalDeep(await menu_labels(page), ["Dee Ann Marsh", "Bob Rivers", "cleo"]);
});

test("search bar: when the recent search cannot be stored the page keeps the list itself", async ({ open }) => {
  const { page, fake } = await main_screen(open, {
    get_recent_searches: { value: ["a", "b", "c", "d", "e", "f"] },
    add_recent_search: { error: "Permission denied (os error 13)" },
  });
  const search = async (query) => {
    const before = await count(fake, "add_recent_search");
    await field(page).fill(query);
    await field(page).press("Enter");
    await fake.waitForCall("add_recent_search", before + 1);
    await field(page).fill("");
    await shown(page, ".search-menu");
    return menu_labels(page);
  };
  equalDeep(await search("c"), ["c", "a", "b", "d", "e", "f"]);
  equalDeep(await search("new"), ["new", "c", "a", "b", "d", "e"]);
  equalDeep(await search("new"), ["new", "c", "a", "b", "d", "e"]);
  // Not a sign-out, and no failure shown.
  equal(await count(fake, "logout"), 0);
  equal(await page.locator(".error").count(), 0);
});

test("search bar: blanks and a running lookup submit nothing", async ({ open }) => {
  const { page, fake } = await main_screen(open, { resolve_user: { defer: true }, list_user_albums: { value: [] } });
  await field(page).fill("   ");
  await field(page).press("Enter");
  await mode(page, "People");
  await page.locator(".search-go").click();
  await idle(page);
  equal(await count(fake, "search_photos"), 0);
  equal(await count(fake, "resolve_user"), 0);

  await field(page).fill("bobr");
  await field(page).press("Enter");
  await fake.waitForHeld("resolve_user");
  ok(await page.locator(".search-go").isDisabled());
  equal(await page.locator(".search-go .spinner.sm").count(), 1);
  await field(page).press("Enter");
  await mode(page, "Photos");
  await field(page).fill("owls");
  await field(page).press("Enter");
  await idle(page);
  equal(await count(fake, "resolve_user"), 1);
  equal(await count(fake, "search_photos"), 0);

  await fake.resolve("resolve_user", bob);
  await shown(page, ".band-head.user");
  equal(await field(page).inputValue(), "");
  ok(await page.locator(".search-go").isEnabled());
});
