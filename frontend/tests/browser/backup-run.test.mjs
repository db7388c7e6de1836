import { equal, equalDeep, idle, ok, screen, shown, text } from "./assert.mjs";
import { test } from "./harness.mjs";
import { count } from "./main-fixtures.mjs";
import {
  bar_button,
  face_is,
  mac_ua,
  open_main,
  progress,
  reads,
  select,
  start_run,
  started_at_pattern,
} from "./backup-fixtures.mjs";

const progress_event = "download://progress";

/** Own view, folder "/b", the album own2 (3 photos) and own3… selected, a run started and held open. */
async function running(open, answers = {}, options = {}) {
  const opened = await open_main(
    open,
    { get_last_dir: { value: "/b" }, download_albums: { defer: true }, ...answers },
    options,
  );
  const { page, fake } = opened;
  await reads(page, ".folder-path", "/b");
  await select(page, "own2");
  await select(page, "own0");
  const req = await start_run(page, fake);
  await face_is(page, "running");
  return { ...opened, req };
}

test("backup: progress, pause and resume of the same request", async ({ open }) => {
  const { page, fake, req } = await running(open);
  await reads(page, ".dl-count", "0 / 4");
  await fake.emit(progress_event, progress({ total: 40, preparing: true }));
  await reads(page, ".dl-status-title", "Getting your backup ready…");
  await reads(page, ".dl-status-sub", "checking permissions & links · 0 / 40");
  await fake.emit(progress_event, progress({ total: 40, preparing: true, prepared: 7 }));
  await reads(page, ".dl-status-sub", "checking permissions & links · 7 / 40");
  await fake.emit(progress_event, progress({ completed: 23, total: 40 }));
  await reads(page, ".dl-status-title", "Backing up your photos…");
  await reads(page, ".dl-status-sub", "/b");
  await reads(page, ".dl-count", "23 / 40");
  await reads(page, ".dl-progress-top .pink", "58%");
  equal(await page.locator(".fill").evaluate((e) => e.style.width), "58%");

  await bar_button(page, "Pause").click();
  await face_is(page, "paused");
  equal(await count(fake, "cancel_download"), 1);
  equal(await count(fake, "clear_pending_job"), 0);
  await reads(page, ".dl-status-title", "Paused");
  await reads(page, ".dl-status-sub", "23 / 40 saved");
  ok(await page.locator(".pause-dot").isVisible());
  ok(await bar_button(page, "Resume").isDisabled());
  // The run finishes the batch it was preparing; the face stays paused.
  await fake.emit(progress_event, progress({ completed: 24, total: 40 }));
  await reads(page, ".dl-status-sub", "24 / 40 saved");
  ok(await bar_button(page, "Resume").isDisabled());
  await fake.emit(progress_event, progress({ completed: 24, total: 40, done: true, cancelled: true }));
  // Its last event has come, but the engine answers only once its reports are written.
  await idle(page);
  ok(await bar_button(page, "Resume").isDisabled());
  await fake.resolve("download_albums", null);
  await page.waitForFunction(() => !document.querySelector(".dlbar .btn-ghost")?.disabled);
  await face_is(page, "paused");

  await bar_button(page, "Resume").click();
  await fake.waitForCall("download_albums", 2);
  const again = (await fake.calls("download_albums"))[1].args.req;
  ok(started_at_pattern.test(again.started_at));
  equalDeep({ ...again, started_at: req.started_at }, req);
  // The last counts show until the new run's first event.
  await face_is(page, "running");
  await reads(page, ".dl-count", "24 / 40");
  await fake.emit(progress_event, progress({ total: 40, preparing: true }));
  await reads(page, ".dl-count", "0 / 40");
});

test("backup: cancel clears the run and keeps the bar from starting another until the old one's last event", async ({
  open,
}) => {
  const { page, fake } = await running(open, { cancel_download: { defer: true } });
  await fake.emit(progress_event, progress({ completed: 1 }));
  await bar_button(page, "Cancel").click();
  // The stored run stays until the run has stopped.
  await fake.waitForHeld("cancel_download");
  equal(await count(fake, "clear_pending_job"), 0);
  await fake.resolve("cancel_download", null);
  await face_is(page, "idle");
  equalDeep(
    (await fake.commands()).filter((c) => c === "cancel_download" || c === "clear_pending_job"),
    ["cancel_download", "clear_pending_job"],
  );
  await reads(page, ".run-btn", "Run backup · 4 photos");
  ok(await page.locator(".run-btn").isDisabled());

  // The stopping run's events show it again until its last one.
  await fake.emit(progress_event, progress({ completed: 2 }));
  await face_is(page, "running");
  await reads(page, ".dl-count", "2 / 4");
  await fake.emit(progress_event, progress({ completed: 2, done: true, cancelled: true }));
  await face_is(page, "idle");
  ok(await page.locator(".run-btn").isDisabled());
  await fake.resolve("download_albums", null);
  await page.waitForFunction(() => !document.querySelector(".run-btn")?.disabled);
  // A new run can start now; the selection stayed.
  await start_run(page, fake);
  equal(await count(fake, "download_albums"), 2);
});

test("backup: finished faces with reasons, skipped counts, Reveal and Done", async ({ open }) => {
  const { page, fake, req } = await running(open, {}, { userAgent: mac_ua });
  await fake.emit(
    progress_event,
    progress({
      completed: 120,
      total: 120,
      done: true,
      blocked: 2,
      error: "4 file(s) failed (mostly: no downloadable size)",
      fail_reasons: [
        { reason: "no downloadable size", count: 3 },
        { reason: "network error: connection reset", count: 1 },
      ],
    }),
  );
  await face_is(page, "finished");
  await reads(page, ".done-title", "Backup finished with errors · 2 skipped");
  await reads(page, ".done-sub", "3 × Flickr offers no downloadable size · 1 × network problem (connection reset)");
  equal(await text(page, ".done-badge.err"), "!");
  equal(await bar_button(page, "Try again").getAttribute("title"), "Retry — already-saved files are skipped");
  await bar_button(page, "Reveal in Finder").click();
  await fake.waitForCall("reveal_dir", 1);
  equalDeep((await fake.calls("reveal_dir"))[0].args, { path: req.dest_dir });
  await fake.resolve("download_albums", null);

  // Try again sends the request again and shows the last counts.
  await bar_button(page, "Try again").click();
  await face_is(page, "running");
  await reads(page, ".dl-count", "120 / 120");
  await fake.waitForCall("download_albums", 2);
  await fake.emit(progress_event, progress({ completed: 1234, total: 1234, done: true, blocked: 2 }));
  await reads(page, ".done-title", "Backed up 1,234 items · 2 skipped");
  await reads(page, ".done-sub", "/b");
  equal(await page.locator(".done-badge.err").count(), 0);
  equal(await bar_button(page, "Try again").count(), 0);
  await fake.resolve("download_albums", null);

  await bar_button(page, "Done").click();
  await face_is(page, "idle");
  equal(await page.locator(".tile.sel").count(), 0);
  await reads(page, ".run-btn", "Run backup");
});

test("backup: a failed call finishes with its text; Try again resends, and its own failure shows too", async ({
  open,
}) => {
  const { page, fake, req } = await running(open);
  await fake.reject("download_albums", "missing owner for favorites");
  await face_is(page, "finished");
  await reads(page, ".done-title", "Backup finished with an error");
  await reads(page, ".done-sub", "missing owner for favorites");
  await bar_button(page, "Try again").click();
  await face_is(page, "running");
  await reads(page, ".dl-count", "0 / 4");
  await fake.waitForCall("download_albums", 2);
  const again = (await fake.calls("download_albums"))[1].args.req;
  equalDeep({ ...again, started_at: req.started_at }, req);
  await fake.reject("download_albums", "network error: timed out");
  await reads(page, ".done-sub", "network error: timed out");
  equal(await count(fake, "logout"), 0);
});

const reauth_cases = [
  [
    "the run's last event",
    async (fake) => fake.emit(progress_event, progress({ done: true, error: "reauth_required" })),
  ],
  ["its rejected call", async (fake) => fake.reject("download_albums", "reauth_required")],
];
for (const [name, act] of reauth_cases) {
  test(`backup: "reauth_required" exactly, from ${name}, signs out at once`, async ({ open }) => {
    const { page, fake } = await running(open);
    await act(fake);
    await shown(page, ".login");
    equal(await count(fake, "logout"), 1);
    equal(await page.locator(".logout-overlay").count(), 0);
  });
}

test("backup: an error that merely mentions reauth_required does not sign out", async ({ open }) => {
  const { page, fake } = await running(open);
  await fake.emit(progress_event, progress({ done: true, error: "1 file(s) failed: worker error: reauth_required" }));
  await face_is(page, "finished");
  await reads(page, ".done-sub", "1 file(s) failed: worker error: reauth_required");
  await fake.reject("download_albums", "worker error: reauth_required");
  await idle(page);
  equal(await screen(page), "main");
  equal(await count(fake, "logout"), 0);
});
