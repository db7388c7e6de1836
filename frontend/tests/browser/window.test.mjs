import { equalDeep, shown, idle } from "./assert.mjs";
import { test } from "./harness.mjs";

const screens = {
  consent: { get_consent: { value: null }, restore_session: { value: null } },
  login: { get_consent: { value: "2026-06-29" }, restore_session: { value: null } },
  main: {
    get_consent: { value: "2026-06-29" },
    restore_session: { value: { user_nsid: "1@N0", username: "ada", fullname: "Ada" } },
  },
};
const roots = { consent: ".consent", login: ".login", main: ".topbar" };

async function window_calls(fake) {
  return (await fake.calls()).filter((c) => c.cmd.startsWith("plugin:window|"));
}

for (const [name, answers] of Object.entries(screens)) {
  test(`window: the three buttons on the ${name} screen send their commands for "main"`, async ({ open }) => {
    const { page, fake } = await open({ answers: { ...answers, "plugin:window|close": { error: "refused" } } });
    await shown(page, roots[name]);
    for (const label of ["Minimize", "Maximize", "Maximize", "Close"]) {
      const button = page.getByRole("button", { name: label });
      equalDeep(await button.getAttribute("title"), label);
      await button.click();
    }
    await fake.waitForCall("plugin:window|close");
    equalDeep(await window_calls(fake), [
      { cmd: "plugin:window|minimize", args: { label: "main" } },
      { cmd: "plugin:window|toggle_maximize", args: { label: "main" } },
      { cmd: "plugin:window|toggle_maximize", args: { label: "main" } },
      { cmd: "plugin:window|close", args: { label: "main" } },
    ]);
  });
}

test("window: a press on the terms screen's own surface drags, a double press maximizes, the card does neither", async ({
  open,
}) => {
  const { page, fake } = await open({ answers: screens.consent });
  await shown(page, ".consent-card");
  const card = await page.locator(".consent-card").boundingBox();
  // The card itself, its text and the title bar's buttons are ordinary presses.
  await page.mouse.click(card.x + 20, card.y + 20);
  await page.locator(".consent-title").click();
  await idle(page);
  equalDeep(await window_calls(fake), []);

  await page.mouse.click(8, card.y + card.height / 2);
  await fake.waitForCall("plugin:window|start_dragging");
  // The transparent title bar lets a press through to the surface below it.
  await page.mouse.click(200, 12);
  await fake.waitForCall("plugin:window|start_dragging", 2);
  await page.mouse.dblclick(8, card.y + card.height / 2);
  await fake.waitForCall("plugin:window|internal_toggle_maximize");
  const calls = await window_calls(fake);
  equalDeep(calls.at(-1), { cmd: "plugin:window|internal_toggle_maximize", args: { label: "main" } });
  equalDeep(calls[0], { cmd: "plugin:window|start_dragging", args: { label: "main" } });
  // A secondary-button press is not taken.
  await page.mouse.click(8, card.y + 10, { button: "right" });
  await idle(page);
  equalDeep((await window_calls(fake)).length, calls.length);
});

test("window: on the sign-in screen the hero and the strip are ordinary, the free surface drags", async ({ open }) => {
  const { page, fake } = await open({ answers: screens.login });
  await shown(page, ".login-strip");
  const hero = await page.locator(".login-hero").boundingBox();
  const strip = await page.locator(".login-strip").boundingBox();
  const features = await page.locator(".login-features").boundingBox();
  await page.mouse.click(hero.x + 30, hero.y + hero.height / 2);
  await page.mouse.click(strip.x + 40, strip.y + 60);
  await page.mouse.click(features.x + features.width / 2, features.y + features.height / 2);
  await idle(page);
  equalDeep(await window_calls(fake), []);
  await page.mouse.click(hero.x + 30, features.y + features.height + 8);
  await fake.waitForCall("plugin:window|start_dragging");
  equalDeep(await window_calls(fake), [{ cmd: "plugin:window|start_dragging", args: { label: "main" } }]);
});

test("window: the main screen's top bar drags on its free surface", async ({ open }) => {
  const { page, fake } = await open({ answers: screens.main });
  await shown(page, ".topbar");
  const brand = await page.locator(".topbar .brand").boundingBox();
  // The free surface between the brand and the search field.
  const search = await page.locator(".topbar .searchbar").boundingBox();
  await page.mouse.click((brand.x + brand.width + search.x) / 2, brand.y + brand.height / 2);
  await page.locator(".me-name").click();
  await fake.waitForCall("plugin:window|start_dragging");
  await idle(page);
  equalDeep(await window_calls(fake), [{ cmd: "plugin:window|start_dragging", args: { label: "main" } }]);
});
