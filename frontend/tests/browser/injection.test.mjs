import { equal, ok, shown, idle } from "./assert.mjs";
import { test } from "./harness.mjs";

const markup = `<img src="x" onerror="window.__pwned = 1"><b>bold</b><script>window.__pwned = 2</script>`;

async function ran(page) {
  await idle(page);
  return page.evaluate(() => window.__pwned);
}

test("injection: a sign-in error holding markup is shown as text", async ({ open }) => {
  const { page } = await open({
    answers: { get_consent: { value: "2026-06-29" }, restore_session: { value: null }, login: { error: markup } },
  });
  await page.locator(".login-cta").click();
  await shown(page, ".login-error");
  equal(await page.locator(".login-error").textContent(), markup);
  equal(await page.locator(".login-error *").count(), 0);
  equal(await ran(page), undefined);
});

test("injection: a terms error holding markup is shown as text", async ({ open }) => {
  const { page } = await open({
    answers: { get_consent: { value: null }, restore_session: { value: null }, accept_tos: { error: markup } },
  });
  await page.locator(".consent-check input").check();
  await page.locator(".consent .btn-primary").click();
  await shown(page, ".consent .login-error");
  equal(await page.locator(".consent .login-error").textContent(), markup);
  equal(await page.locator(".consent .login-error *").count(), 0);
  equal(await ran(page), undefined);
});

test("injection: a member name holding markup is shown as text", async ({ open }) => {
  const { page } = await open({
    answers: {
      get_consent: { value: "2026-06-29" },
      restore_session: { value: { user_nsid: "1@N0", username: "x", fullname: markup } },
    },
  });
  await shown(page, ".me-name");
  equal(await page.locator(".me-name").textContent(), markup);
  ok((await page.locator(".me-name *").count()) === 0);
  equal(await ran(page), undefined);
});
