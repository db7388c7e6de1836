import { equal, equalDeep, idle, ok, shown } from "./assert.mjs";
import { test } from "./harness.mjs";

const check = "plugin:updater|check";
const box = "plugin:dialog|message";
const install = "plugin:updater|download_and_install";
const restart = "plugin:process|restart";

const offer = {
  rid: 3,
  currentVersion: "1.0.1",
  version: "1.1.0",
  date: "2026-07-01T10:00:00Z",
  body: "\n  Resumes interrupted backups.\n",
  rawJson: { version: "1.1.0" },
};

// The check is held until the test listens to the console, so no warning is missed.
async function open_with_update(open, answers) {
  const opened = await open({
    answers: {
      get_consent: { value: "2026-06-29" },
      restore_session: { value: null },
      [check]: { defer: true },
      ...answers,
    },
  });
  const warnings = [];
  opened.page.on("console", (m) => {
    if (m.text().includes("[updater]")) warnings.push({ type: m.type(), text: m.text() });
  });
  return { ...opened, warnings };
}

async function after_check(page, fake, answer) {
  await fake.resolve(check, answer);
  await idle(page);
  await idle(page);
}

const updater_calls = async (fake) =>
  (await fake.calls()).filter((c) => /^plugin:(updater|dialog|process)\||portable/.test(c.cmd));

test("update: no newer version shows and logs nothing, and the page goes on", async ({ open }) => {
  const { page, fake, warnings } = await open_with_update(open, {});
  // The held check does not keep the page on the start screen.
  await shown(page, ".login");
  await after_check(page, fake, null);
  equalDeep(
    (await updater_calls(fake)).map((c) => c.cmd),
    [check],
  );
  equalDeep(warnings, []);
});

test("update: accepted, installed and restarted", async ({ open }) => {
  const { page, fake, warnings } = await open_with_update(open, {
    [box]: { value: "Update now" },
    [install]: { value: null },
    [restart]: { value: null },
  });
  await after_check(page, fake, offer);
  const calls = await updater_calls(fake);
  equalDeep(
    calls.map((c) => c.cmd),
    [check, "portable_mode", box, install, restart],
  );
  equalDeep(calls[2].args, {
    message:
      "Tarnwick 1.1.0 is available.\n\nResumes interrupted backups.\n\nDownload and install it now? The app will restart.",
    title: "Update available",
    kind: "info",
    buttons: { OkCancelCustom: ["Update now", "Later"] },
  });
  equal(calls[3].args.rid, 3);
  ok(Number.isInteger(calls[3].args.onEvent));
  equalDeep(calls[4].args, {});
  equalDeep(warnings, []);
});

test("update: a signature that does not verify is only a console warning", async ({ open }) => {
  const { page, fake, warnings } = await open_with_update(open, {
    [box]: { value: "Update now" },
    [install]: { error: "signature verification failed: wrong key id" },
  });
  await after_check(page, fake, offer);
  equalDeep(
    (await updater_calls(fake)).map((c) => c.cmd),
    [check, "portable_mode", box, install],
  );
  equalDeep(warnings, [
    { type: "warning", text: "[updater] check/install skipped: signature verification failed: wrong key id" },
  ]);
  await shown(page, ".login");
});

test("update: the portable edition opens the portable download and keeps running", async ({ open }) => {
  const { page, fake, warnings } = await open_with_update(open, {
    portable_mode: { value: true },
    [box]: { value: "Download" },
  });
  await after_check(page, fake, offer);
  const calls = await updater_calls(fake);
  equalDeep(
    calls.map((c) => c.cmd),
    [check, "portable_mode", box, "open_portable_download"],
  );
  equalDeep(calls[2].args.buttons, { OkCancelCustom: ["Download", "Later"] });
  equal((await fake.calls(install)).length, 0);
  equalDeep(warnings, []);
});

test("update: a failed restart shows the notice box", async ({ open }) => {
  const { page, fake, warnings } = await open_with_update(open, {
    [box]: [{ value: "Update now" }, { value: "Ok" }],
    [install]: { value: null },
    [restart]: { error: "could not start the program" },
  });
  await after_check(page, fake, offer);
  const calls = await updater_calls(fake);
  equalDeep(
    calls.map((c) => c.cmd),
    [check, "portable_mode", box, install, restart, box],
  );
  equalDeep(calls[5].args, {
    message: "Update installed. Please reopen Tarnwick to finish.",
    title: "Update installed",
    kind: "info",
  });
  equalDeep(warnings, []);
  await shown(page, ".login");
});

test("update: later ends the check, and a reload offers it again", async ({ open }) => {
  const { page, fake } = await open_with_update(open, { [box]: { value: "Later" } });
  await after_check(page, fake, offer);
  equalDeep(
    (await updater_calls(fake)).map((c) => c.cmd),
    [check, "portable_mode", box],
  );
  // A reload is a new page life: the fake shell starts over from its script.
  await page.reload();
  await after_check(page, fake, offer);
  equalDeep(
    (await updater_calls(fake)).map((c) => c.cmd),
    [check, "portable_mode", box],
  );
});
