import { equal, equalDeep, ok, shown, gone, idle, screen } from "./assert.mjs";
import { test } from "./harness.mjs";

const fresh = { get_consent: { value: null }, restore_session: { value: null } };

test("consent: the texts and the markup of the two points", async ({ open }) => {
  const { page } = await open({ answers: fresh });
  await shown(page, ".consent-card");
  equal(await page.locator(".consent-title").textContent(), "Before you start");
  equal(await page.locator(".consent-points li strong").first().textContent(), "directly to your computer");
  equal(
    await page.locator(".consent-points li strong").nth(1).textContent(),
    "responsible for the photos you download",
  );
  equalDeep(await page.locator(".consent-link").allTextContents(), ["Terms of Service", "Privacy Policy", "Copyright"]);
  equal(await page.locator(".consent-dot[aria-hidden=true]").count(), 2);
  equal(await page.locator(".consent-icon").getAttribute("alt"), "Tarnwick");
});

test("consent: Agree is enabled only while the box is ticked; a click on the row toggles it", async ({ open }) => {
  const { page } = await open({ answers: fresh });
  const agree = page.locator(".consent .btn-primary");
  await shown(page, ".consent-check");
  ok(await agree.isDisabled());
  await page.locator(".consent-check span").click();
  ok(await page.locator(".consent-check input").isChecked());
  ok(await agree.isEnabled());
  await page.locator(".consent-check").click({ position: { x: 300, y: 10 } });
  ok(!(await page.locator(".consent-check input").isChecked()));
  ok(await agree.isDisabled());
});

test("consent: a failed acceptance shows its text and one press retries", async ({ open }) => {
  const { page, fake } = await open({ answers: { ...fresh, accept_tos: { defer: true } } });
  const agree = page.locator(".consent .btn-primary");
  await page.locator(".consent-check input").check();
  await agree.click();
  await fake.waitForHeld("accept_tos");
  ok(await agree.isDisabled());
  ok(await page.locator(".consent .btn-text").isDisabled());
  ok(await page.locator(".consent-check input").isDisabled());
  await shown(page, ".consent .btn-primary .spinner");

  await fake.reject("accept_tos", "Permission denied (os error 13)");
  await shown(page, ".consent .login-error");
  equal(await page.locator(".consent .login-error").textContent(), "Permission denied (os error 13)");
  ok(await page.locator(".consent-check input").isChecked());
  ok(await agree.isEnabled());
  ok(await page.locator(".consent .btn-text").isEnabled());

  await agree.click();
  await fake.waitForHeld("accept_tos");
  await gone(page, ".consent .login-error");
  await fake.resolve("accept_tos", null);
  await shown(page, ".login");
  equalDeep(
    (await fake.calls("accept_tos")).map((c) => c.args),
    [{ version: "2026-06-29" }, { version: "2026-06-29" }],
  );
});

test("consent: a second press while accepting sends nothing", async ({ open }) => {
  const { page, fake } = await open({ answers: { ...fresh, accept_tos: { defer: true } } });
  await page.locator(".consent-check input").check();
  await page.locator(".consent .btn-primary").click();
  await page.locator(".consent .btn-primary").click({ force: true });
  await fake.waitForHeld("accept_tos");
  equal((await fake.calls("accept_tos")).length, 1);
  await fake.resolve("accept_tos", null);
  await shown(page, ".login");
});

test("consent: the legal links open their pages and a failure shows nothing", async ({ open }) => {
  const { page, fake } = await open({
    answers: { ...fresh, open_legal: [{ value: null }, { error: "no browser" }, { value: null }] },
  });
  await shown(page, ".consent-links");
  for (const name of ["Terms of Service", "Privacy Policy", "Copyright"]) {
    await page.getByRole("button", { name }).click();
  }
  await fake.waitForCall("open_legal", 3);
  equalDeep(
    (await fake.calls("open_legal")).map((c) => c.args),
    [{ page: "terms" }, { page: "privacy" }, { page: "copyright" }],
  );
  await idle(page);
  equal(await page.locator(".consent .login-error").count(), 0);
  equal(await screen(page), "consent");
});

test("consent: Quit asks the back end to end the program; a failure shows nothing", async ({ open }) => {
  const { page, fake } = await open({ answers: { ...fresh, quit_app: { error: "cannot quit" } } });
  await page.locator(".consent .btn-text").click();
  await fake.waitForCall("quit_app");
  equalDeep(
    (await fake.calls("quit_app")).map((c) => c.args),
    [{}],
  );
  await idle(page);
  equal(await page.locator(".consent .login-error").count(), 0);
  equal(await screen(page), "consent");
});
