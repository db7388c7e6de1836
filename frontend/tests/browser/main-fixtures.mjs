// Shared data for the main screen's browser flows.
import { equal, shown, text } from "./assert.mjs";

export const ada = { user_nsid: "12@N01", username: "ada", fullname: "Ada Lovelace" };
export const bob = { nsid: "35468159852@N01", username: "bobr", realname: "Bob Rivers" };
export const cleo = { nsid: "77@N02", username: "cleo", realname: "" };

export const signed_in = { get_consent: { value: "2026-06-29" }, restore_session: { value: ada } };

export function albums(prefix, n) {
  return Array.from({ length: n }, (_, i) => ({
    id: `${prefix}${i}`,
    title: `${prefix} album ${i}`,
    photos: i + 1,
    videos: 0,
    is_virtual: false,
    kind: "set",
    cover_url: null,
  }));
}

export function hits(prefix, n) {
  return Array.from({ length: n }, (_, i) => ({
    id: `${prefix}${i}`,
    title: "",
    thumb_url: null,
    owner_name: "someone",
    license_id: "4",
    license: "CC BY 2.0",
    usable: true,
  }));
}

export const page_of = (photos, page, pages, total) => ({ photos, page, pages, total });

/** The ids of the tiles on show, in order. */
export function tile_ids(page) {
  return page.locator(".gallery .tile").evaluateAll((els) => els.map((e) => e.dataset.id));
}

export async function submit_search(page, mode, query) {
  await page.locator(`.search-toggle .seg:text-is("${mode === "people" ? "People" : "Photos"}")`).click();
  await page.locator(".searchbar input").fill(query);
  await page.locator(".searchbar input").press("Enter");
}

/**
 * Focuses the search field and waits for its recent menu. A focus does not
 * cancel the close timer of an earlier blur, so the page first lets any such
 * timer run out (a page timer due later fires after it).
 */
export async function open_recent_menu(page) {
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  await page.locator(".searchbar input").focus();
  await shown(page, ".search-menu");
}

export async function band_title(page) {
  await shown(page, ".band-head h1");
  return text(page, ".band-head h1");
}

export async function expect_tiles(page, ids) {
  await page
    .waitForFunction(
      (want) => [...document.querySelectorAll(".gallery .tile")].map((e) => e.dataset.id).join() === want.join(),
      ids,
    )
    .catch(async () => equal((await tile_ids(page)).join(), ids.join()));
}

export const count = async (fake, cmd) => (await fake.calls(cmd)).length;
