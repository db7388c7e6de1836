import { equal, equalDeep, screen, shown, idle } from "./assert.mjs";
import { test } from "./harness.mjs";

const ada = { user_nsid: "12@N01", username: "ada", fullname: "Ada Lovelace" };
const accepted = "2026-06-29";

// get_consent, restore_session, the screen once both have settled.
const cases = [
  ["terms accepted, member restored", { value: accepted }, { value: ada }, "main"],
  ["terms accepted, nobody signed in", { value: accepted }, { value: null }, "login"],
  ["older terms, member restored", { value: "2026-06-28" }, { value: ada }, "consent"],
  ["no terms, nobody", { value: null }, { value: null }, "consent"],
  ["terms version with a blank", { value: "2026-06-29 " }, { value: ada }, "consent"],
  ["get_consent fails", { error: "read failed" }, { value: ada }, "consent"],
  ["restore_session fails", { value: accepted }, { error: "secret service unavailable" }, "login"],
];

async function settle(fake, spec, cmd) {
  if ("error" in spec) await fake.reject(cmd, spec.error);
  else await fake.resolve(cmd, spec.value);
}

for (const [name, consent, restore, expected] of cases) {
  for (const first of ["get_consent", "restore_session"]) {
    test(`start: ${name} (${first} answers first)`, async ({ open }) => {
      const { page, fake } = await open({
        answers: { get_consent: { defer: true }, restore_session: { defer: true } },
      });
      await shown(page, ".boot");
      equal(await page.locator(".boot").textContent(), "Loading…");
      equalDeep((await fake.commands()).slice(0, 4), [
        "restore_session",
        "get_consent",
        "get_recent_users",
        "get_recent_searches",
      ]);
      const order =
        first === "get_consent"
          ? [
              ["get_consent", consent],
              ["restore_session", restore],
            ]
          : [
              ["restore_session", restore],
              ["get_consent", consent],
            ];
      await settle(fake, order[0][1], order[0][0]);
      await idle(page);
      equal(await screen(page), "boot");
      await settle(fake, order[1][1], order[1][0]);
      await shown(page, { main: ".app", login: ".login", consent: ".consent" }[expected]);
      equal(await screen(page), expected);
    });
  }
}

test("start: older terms with a member go to the main screen after acceptance, without a new sign-in", async ({
  open,
}) => {
  const { page, fake } = await open({
    answers: { get_consent: { value: "2026-06-28" }, restore_session: { value: ada } },
  });
  await shown(page, ".consent");
  // The member's first view load and the avatar wait for nothing but the member and the terms.
  equal((await fake.calls("get_avatar")).length, 0);
  await page.locator(".consent-check input").check();
  await page.locator(".consent .btn-primary").click();
  await shown(page, ".app");
  equalDeep(
    (await fake.calls("accept_tos")).map((c) => c.args),
    [{ version: "2026-06-29" }],
  );
  equal((await fake.calls("login")).length, 0);
  await fake.waitForCall("get_avatar");
  equal(await page.locator(".me-name").textContent(), "Ada Lovelace");
});

test("start: a sign-out while the terms are being accepted still ends on the sign-in screen", async ({ open }) => {
  const { page, fake } = await open({
    answers: {
      get_consent: { value: "2026-06-28" },
      restore_session: { value: ada },
      list_albums: { defer: true },
      accept_tos: { defer: true },
    },
  });
  await shown(page, ".consent");
  await fake.waitForHeld("list_albums");
  await page.locator(".consent-check input").check();
  await page.locator(".consent .btn-primary").click();
  await fake.waitForHeld("accept_tos");
  // The member's view load behind the terms screen finds the session gone.
  await fake.reject("list_albums", "reauth_required");
  await fake.waitForCall("logout");
  await fake.resolve("accept_tos", null);
  await shown(page, ".login");
  equal(await page.locator(".login-cta").isEnabled(), true);
});

test("start: the member is shown under the user name when the full name is empty", async ({ open }) => {
  const { page } = await open({
    answers: { get_consent: { value: accepted }, restore_session: { value: { ...ada, fullname: "" } } },
  });
  await shown(page, ".app");
  equal(await page.locator(".me-name").textContent(), "ada");
});
