import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commands, fresh_page, settle, type FakeControl } from "./helpers";

const offer = (extra: Record<string, unknown> = {}) => ({
  rid: 7,
  currentVersion: "1.0.1",
  version: "1.2.0",
  date: "2026-07-01T10:00:00Z",
  body: "Faster backups.",
  rawJson: {},
  ...extra,
});

const question =
  "Tarnwick 1.2.0 is available.\n\nFaster backups.\n\nDownload and install it now? The app will restart.";
const portable =
  "Tarnwick 1.2.0 is available.\n\nYou're running the portable version, which can't update itself. Download the new portable zip and replace Tarnwick.exe yourself.";

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

async function run_check(answers: Record<string, unknown>, languages = ["en-US"]) {
  const fake = fresh_page({ answers, languages });
  const mod = await import("../../src/updateCheck");
  mod.check_for_update();
  await settle();
  return { fake, mod };
}

const warnings = () => warn.mock.calls.map((c) => c.join(" "));

describe("the update check's branches", () => {
  const check = "plugin:updater|check";
  const box = "plugin:dialog|message";
  const install = "plugin:updater|download_and_install";
  const restart = "plugin:process|restart";

  // name, answers, the commands sent, the console warning (or none)
  const cases: [string, Record<string, unknown>, string[], string | null][] = [
    ["no update", { [check]: { value: null } }, [check], null],
    [
      "the manifest cannot be read",
      { [check]: { error: "network error: connection refused" } },
      [check],
      "[updater] check/install skipped: network error: connection refused",
    ],
    [
      "update now, installed and restarted",
      {
        [check]: { value: offer() },
        [box]: { value: "Update now" },
        [install]: { value: null },
        [restart]: { value: null },
      },
      [check, "portable_mode", box, install, restart],
      null,
    ],
    ["later", { [check]: { value: offer() }, [box]: { value: "Later" } }, [check, "portable_mode", box], null],
    [
      "the box closed",
      { [check]: { value: offer() }, [box]: { value: "Cancel" } },
      [check, "portable_mode", box],
      null,
    ],
    [
      "a signature that does not verify",
      {
        [check]: { value: offer() },
        [box]: { value: "Update now" },
        [install]: { error: "signature verification failed" },
      },
      [check, "portable_mode", box, install],
      "[updater] check/install skipped: signature verification failed",
    ],
    [
      "the restart fails after the install",
      {
        [check]: { value: offer() },
        [box]: [{ value: "Update now" }, { value: "Ok" }],
        [install]: { value: null },
        [restart]: { error: "could not start the program" },
      },
      [check, "portable_mode", box, install, restart, box],
      null,
    ],
    [
      "the question box fails",
      { [check]: { value: offer() }, [box]: { error: "no display" } },
      [check, "portable_mode", box],
      "[updater] check/install skipped: no display",
    ],
    [
      "portable, download",
      { [check]: { value: offer() }, portable_mode: { value: true }, [box]: { value: "Download" } },
      [check, "portable_mode", box, "open_portable_download"],
      null,
    ],
    [
      "portable, later",
      { [check]: { value: offer() }, portable_mode: { value: true }, [box]: { value: "Later" } },
      [check, "portable_mode", box],
      null,
    ],
    [
      "portable_mode fails",
      { [check]: { value: offer() }, portable_mode: { error: "no program path" } },
      [check, "portable_mode"],
      "[updater] check/install skipped: no program path",
    ],
    [
      "the portable download cannot be opened",
      {
        [check]: { value: offer() },
        portable_mode: { value: true },
        [box]: { value: "Download" },
        open_portable_download: { error: "could not open browser" },
      },
      [check, "portable_mode", box, "open_portable_download"],
      "[updater] check/install skipped: could not open browser",
    ],
  ];

  it.each(cases)("%s", async (_name, answers, sent, warning) => {
    const { fake } = await run_check(answers);
    expect(commands(fake)).toEqual(sent);
    expect(warnings()).toEqual(warning === null ? [] : [warning]);
  });

  it("sends the arguments each step takes", async () => {
    const { fake } = await run_check({
      [check]: { value: offer() },
      [box]: [{ value: "Update now" }, { value: "Ok" }],
      [install]: { value: null },
      [restart]: { error: "could not start the program" },
    });
    const args = fake.calls.map((c) => c.args);
    expect(args[0]).toEqual({});
    expect(args[2]).toEqual({
      message: question,
      title: "Update available",
      kind: "info",
      buttons: { OkCancelCustom: ["Update now", "Later"] },
    });
    expect(Object.keys(args[3]).sort()).toEqual(["onEvent", "rid"]);
    expect(args[3].rid).toBe(7);
    expect(typeof args[3].onEvent).toBe("number");
    expect(args[5]).toEqual({
      message: "Update installed. Please reopen Tarnwick to finish.",
      title: "Update installed",
      kind: "info",
    });
  });

  it("offers the portable download in the portable edition", async () => {
    const { fake } = await run_check({
      [check]: { value: offer() },
      portable_mode: { value: true },
      [box]: { value: "Later" },
    });
    expect(fake.calls[2].args).toEqual({
      message: portable,
      title: "Update available",
      kind: "info",
      buttons: { OkCancelCustom: ["Download", "Later"] },
    });
  });

  it("drops the download channel once the install has settled", async () => {
    const fake = fresh_page({
      answers: { [check]: { value: offer() }, [box]: { value: "Update now" }, [install]: { defer: true } },
    });
    const dropped = vi.spyOn(window.__TARNWICK__!, "unregisterCallback");
    (await import("../../src/updateCheck")).check_for_update();
    await settle();
    const id = fake.calls[3].args.onEvent;
    expect(dropped).not.toHaveBeenCalled();
    fake.reject(install, "download failed: 404 Not Found");
    await settle();
    expect(dropped).toHaveBeenCalledWith(id);
  });

  it("runs once per page life", async () => {
    const { fake, mod } = await run_check({ [check]: { value: null } });
    mod.check_for_update();
    await settle();
    expect(commands(fake)).toEqual([check]);
  });
});

describe("the question's notes", () => {
  const cases: [unknown, string][] = [
    [undefined, ""],
    [null, ""],
    ["", ""],
    ["\n \n\t\n", ""],
    ["\n\nFixes the sign-in.\n\n", "\n\nFixes the sign-in."],
    ["  One.\n\nTwo.  ", "\n\nOne.\n\nTwo."],
  ];
  it.each(cases)("%j", async (body, expected) => {
    const { notes_part } = await import("../../src/updateCheck");
    expect(notes_part(body)).toBe(expected);
  });

  it("leaves no notes paragraph for blank notes", async () => {
    const { fake } = await run_check({
      "plugin:updater|check": { value: offer({ body: "  \n\n " }) },
      "plugin:dialog|message": { value: "Later" },
    });
    expect(fake.calls[2].args.message).toBe(
      "Tarnwick 1.2.0 is available.\n\nDownload and install it now? The app will restart.",
    );
  });
});

describe("the language of the boxes", () => {
  it("keeps the language the check began in, also for a later box", async () => {
    const fake: FakeControl = fresh_page({
      languages: ["de-DE"],
      answers: {
        "plugin:updater|check": { value: offer() },
        "plugin:dialog|message": [{ defer: true }, { value: "Ok" }],
        "plugin:updater|download_and_install": { value: null },
        "plugin:process|restart": { error: "no" },
      },
    });
    const i18n = await import("../../src/i18n");
    (await import("../../src/updateCheck")).check_for_update();
    await settle();
    expect(fake.calls[2].args.title).toBe("Update verfügbar");
    i18n.setLocale("ja");
    fake.resolve("plugin:dialog|message", "Jetzt aktualisieren");
    await settle();
    expect(fake.calls[5].args).toEqual({
      message: "Update installiert. Bitte öffnen Sie Tarnwick erneut, um abzuschließen.",
      title: "Update installiert",
      kind: "info",
    });
  });
});
