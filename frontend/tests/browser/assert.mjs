// Small assertions for the browser flows, plus waits on what the page shows.
import { deepStrictEqual, strictEqual, ok } from "node:assert/strict";

export { deepStrictEqual as equalDeep, strictEqual as equal, ok };

/** Waits until the page shows the element; fails after the failure bound (harness.mjs). */
export async function shown(page, selector) {
  await page.locator(selector).first().waitFor({ state: "visible" });
}

export async function gone(page, selector) {
  await page.locator(selector).first().waitFor({ state: "detached" });
}

export async function text(page, selector) {
  return (await page.locator(selector).first().textContent())?.trim() ?? "";
}

/** Which of the four screens is up. */
export async function screen(page) {
  return page.evaluate(() => {
    for (const [cls, name] of [
      [".boot", "boot"],
      [".consent", "consent"],
      [".login", "login"],
      [".app", "main"],
    ]) {
      if (document.querySelector(cls)) return name;
    }
    return "none";
  });
}

/**
 * Waits on a page timer of `ms`: every timer the page set before it that is due sooner has
 * fired by then, however busy the machine.
 */
export function page_timer(page, ms) {
  return page.evaluate((t) => new Promise((r) => setTimeout(r, t)), ms);
}

/** Lets the page settle what it has in hand (answers already given). */
export function idle(page) {
  return page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
}
