import { equal, equalDeep, ok, shown, gone, idle } from "./assert.mjs";
import { test } from "./harness.mjs";

const signedOut = { get_consent: { value: "2026-06-29" }, restore_session: { value: null } };
const ada = { user_nsid: "12@N01", username: "ada", fullname: "Ada Lovelace" };

test("login: waiting for the browser, failing, and a retry that clears the error at once", async ({ open }) => {
  const { page, fake } = await open({ answers: { ...signedOut, login: { defer: true } } });
  const cta = page.locator(".login-cta");
  await shown(page, ".login-hero");
  equal((await cta.textContent()).trim(), "Back up my Flickr");
  equal(await page.locator(".login-note").count(), 0);

  await cta.click();
  await fake.waitForHeld("login");
  ok(await cta.isDisabled());
  equal((await cta.textContent()).trim(), "Waiting for Flickr…");
  await shown(page, ".login-cta .spinner");
  equal(await page.locator(".login-note").textContent(), "A browser window opened — approve access there.");

  await fake.reject("login", "could not open browser: no handler for https");
  await shown(page, ".login-error");
  equal(await page.locator(".login-error").textContent(), "could not open browser: no handler for https");
  ok(await cta.isEnabled());
  equal(await page.locator(".login-note").count(), 0);

  await cta.click();
  await fake.waitForHeld("login");
  await gone(page, ".login-error");
  await fake.resolve("login", ada);
  await shown(page, ".app");
  equal(await page.locator(".me-name").textContent(), "Ada Lovelace");
  equal((await fake.calls("login")).length, 2);
  await fake.waitForCall("get_avatar");
});

test("login: while waiting, the language switch and the window buttons keep working", async ({ open }) => {
  const { page, fake } = await open({ answers: { ...signedOut, login: { defer: true } } });
  await page.locator(".login-cta").click();
  await fake.waitForHeld("login");
  await page.getByRole("button", { name: "Minimize" }).click();
  await page.locator(".lang-switch .icon-btn").click();
  await page.locator(".lang-item[data-lang=de]").click();
  equal((await page.locator(".login-cta").textContent()).trim(), "Warte auf Flickr…");
  ok(await page.locator(".login-cta").isDisabled());
  await fake.waitForCall("plugin:window|minimize");
  equal(fake.page, page);
  equal(await page.evaluate(() => window.__fake.waiting("login")), 1);
});

test("login: the strip asks for six photos seeded with the local date", async ({ open }) => {
  const { page, requests } = await open({ answers: signedOut });
  await shown(page, ".login-strip");
  await page.waitForFunction(() => [...document.querySelectorAll(".login-strip img")].every((i) => i.complete));
  const today = await page.evaluate(() => {
    const d = new Date();
    const p = (n) => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
  });
  const sizes = ["420/300", "300/320", "440/300", "360/300", "300/320", "420/300"];
  const expected = sizes.map((s, i) => `/seed/tarnwick-login-${i + 1}-${today}/${s}`);
  const asked = requests.filter((r) => r.includes("/seed/")).map((r) => new URL(r).pathname);
  equalDeep(asked, expected);
  equal(await page.locator(".login-strip").getAttribute("aria-hidden"), "true");
  const widths = await page
    .locator(".login-strip-slot")
    .evaluateAll((els) => els.map((e) => e.getBoundingClientRect().width));
  // Slot widths follow the flex weights 1.4, 0.9, 1.5, 1.1, 0.95, 1.3.
  ok(Math.abs(widths[2] / widths[1] - 1.5 / 0.9) < 0.02, `widths ${widths}`);
  equalDeep(await page.locator(".login-icon").evaluate((e) => [e.getAttribute("alt"), e.width, e.height]), [
    "Tarnwick",
    62,
    62,
  ]);
});

test("login: without its fonts and the photo service the screen still works", async ({ open }) => {
  const { page, fake } = await open({
    answers: { ...signedOut, login: { value: ada } },
    fonts: "abort",
    photos: "abort",
  });
  await shown(page, ".login-strip");
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".login-strip img")].every((i) => i.style.visibility === "hidden"),
  );
  const heights = await page
    .locator(".login-strip-slot")
    .evaluateAll((els) => els.map((e) => e.getBoundingClientRect().height));
  equalDeep(heights, [128, 128, 128, 128, 128, 128]);
  const family = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
  ok(family.includes("system-ui"), family);
  await page.locator(".login-cta").click();
  await shown(page, ".app");
  equal((await fake.calls("login")).length, 1);
  await idle(page);
});
