import { equal, equalDeep, ok, shown, gone } from "./assert.mjs";
import { test } from "./harness.mjs";

const fresh = { get_consent: { value: null }, restore_session: { value: null } };

test("language: the menu lists the three languages, and a choice persists across a reload", async ({ open }) => {
  const { page, fake } = await open({ answers: fresh, languages: ["en-US"] });
  await shown(page, ".consent-card");
  const button = page.locator(".lang-switch .icon-btn");
  equal(await button.getAttribute("title"), "Language");
  await button.click();
  equalDeep(await page.locator(".lang-item-label").allTextContents(), ["English", "日本語", "Deutsch"]);
  equalDeep(await page.locator(".lang-item.on .lang-item-label").allTextContents(), ["English"]);
  equal(await page.locator(".lang-item.on svg").count(), 1);

  await page.locator(".lang-item[data-lang=de]").click();
  await gone(page, ".lang-menu");
  equal(await page.locator(".consent-title").textContent(), "Bevor Sie beginnen");
  equal(await page.locator(".consent .btn-primary").textContent(), "Zustimmen & fortfahren");
  equal(await button.getAttribute("title"), "Sprache");
  equal(await page.evaluate(() => localStorage.getItem("tarnwick-lang")), "de");
  // The document's own language stays English.
  equal(await page.evaluate(() => document.documentElement.lang), "en");

  await page.reload();
  await shown(page, ".consent-card");
  equal(await page.locator(".consent-title").textContent(), "Bevor Sie beginnen");
  equal((await fake.calls("get_consent")).length, 1);
});

test("language: the first start follows the browser; a language change keeps the screen's state", async ({ open }) => {
  const { page } = await open({ answers: fresh, languages: ["fr-FR", "ja-JP", "en-US"] });
  await shown(page, ".consent-card");
  equal(await page.locator(".consent-title").textContent(), "はじめる前に");
  equal(await page.evaluate(() => localStorage.getItem("tarnwick-lang")), null);
  await page.locator(".consent-check input").check();
  await page.locator(".lang-switch .icon-btn").click();
  await page.locator(".lang-item[data-lang=en]").click();
  equal(await page.locator(".consent-title").textContent(), "Before you start");
  ok(await page.locator(".consent-check input").isChecked());
});

test("language: a stored choice wins over the browser; an unknown one is ignored and kept", async ({ open }) => {
  let { page } = await open({ answers: fresh, languages: ["ja"], storage: { "tarnwick-lang": "de" } });
  await shown(page, ".consent-card");
  equal(await page.locator(".consent-title").textContent(), "Bevor Sie beginnen");

  ({ page } = await open({ answers: fresh, languages: ["ja"], storage: { "tarnwick-lang": "fr" } }));
  await shown(page, ".consent-card");
  equal(await page.locator(".consent-title").textContent(), "はじめる前に");
  equal(await page.evaluate(() => localStorage.getItem("tarnwick-lang")), "fr");
});

test("language: the backdrop closes the menu without a change", async ({ open }) => {
  const { page } = await open({ answers: { ...fresh, get_consent: { value: "2026-06-29" } } });
  await shown(page, ".login");
  await page.locator(".lang-switch .icon-btn").click();
  await shown(page, ".lang-menu");
  await page.mouse.click(600, 400);
  await gone(page, ".lang-menu");
  equal(await page.locator(".login-title").textContent(), "Own your Flickr.");
});
