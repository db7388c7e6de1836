// Shared steps for the backup bar's browser flows.
import { equal, shown } from "./assert.mjs";
import { albums, expect_tiles, signed_in } from "./main-fixtures.mjs";

export const own = albums("own", 3); // 1, 2 and 3 photos

export const linux_ua =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
export const mac_ua = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";

/** The main screen of a signed-in member with the own albums on show. */
export async function open_main(open, answers = {}, options = {}) {
  const opened = await open({
    userAgent: linux_ua,
    ...options,
    answers: { ...signed_in, list_albums: { value: own }, ...answers },
  });
  await expect_tiles(
    opened.page,
    (answers.list_albums?.value ?? own).map((a) => a.id),
  );
  await shown(opened.page, ".dlbar");
  return opened;
}

export const select = (page, id) => page.locator(`.tile[data-id="${id}"]`).click();

export const bar_button = (page, name) => page.locator(".dlbar").getByRole("button", { name, exact: true });

/** Waits until the element's text is `want`; fails with what it shows. */
export async function reads(page, selector, want) {
  try {
    await page.waitForFunction(([s, w]) => document.querySelector(s)?.textContent?.trim() === w, [selector, want]);
  } catch {
    equal((await page.locator(selector).first().textContent())?.trim(), want);
  }
}

export const face = (page) => page.locator(".dlbar").getAttribute("data-face");

export async function face_is(page, want) {
  try {
    await page.waitForFunction((w) => document.querySelector(".dlbar")?.dataset.face === w, want);
  } catch {
    equal(await face(page), want);
  }
}

export function progress(change = {}) {
  return {
    completed: 0,
    total: 4,
    done: false,
    error: null,
    blocked: 0,
    cancelled: false,
    preparing: false,
    prepared: 0,
    ...change,
  };
}

/** Opens the review from Run backup and starts the run; gives the request sent. */
export async function start_run(page, fake) {
  const before = (await fake.calls("download_albums")).length;
  await page.locator(".run-btn").click();
  await shown(page, ".review-panel");
  await page.locator(".review-start").click();
  await fake.waitForCall("download_albums", before + 1);
  return (await fake.calls("download_albums"))[before].args.req;
}

export const started_at_pattern = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;
