import { equal, equalDeep, gone, idle, ok, page_timer, screen, shown, text } from "./assert.mjs";
import { test } from "./harness.mjs";
import { count, expect_tiles } from "./main-fixtures.mjs";
import {
  bar_button,
  face_is,
  open_main,
  own,
  progress,
  reads,
  select,
  start_run,
  started_at_pattern,
} from "./backup-fixtures.mjs";

const progress_event = "download://progress";

const stored = {
  albums: [
    { id: "own0", title: "own album 0", is_virtual: false, kind: "set" },
    { id: "own1", title: "own album 1", is_virtual: false, kind: "set" },
  ],
  size: "Medium 640",
  dest_dir: "/mnt/old",
  owner_name: "ada",
  open_when_done: false,
  started_at: "2026-01-02 03:04:05",
  lang: "ja",
  extra: "kept as it came",
};

test("backup: the banner resumes the stored run as it is, and the bar shows and reveals that run's folder", async ({
  open,
}) => {
  const { page, fake } = await open_main(open, {
    get_pending_job: { value: stored },
    get_last_dir: { value: "/b" },
    download_albums: { defer: true },
  });
  await shown(page, ".resume");
  equal(await text(page, ".resume-title"), "Resume your last backup session?");
  equal(await text(page, ".resume-sub"), "2 photosets → /mnt/old");
  await reads(page, ".folder-path", "/b");

  await page.locator(".resume .btn-primary").click();
  await gone(page, ".resume");
  await fake.waitForCall("download_albums", 1);
  equalDeep((await fake.calls("download_albums"))[0].args, { req: stored });
  // While that run is under way, nothing starts another, and the stored run, which is that
  // run, is not offered again when the own view asks for it anew.
  await select(page, "own2");
  ok(await page.locator(".run-btn").isDisabled());
  const asked = await count(fake, "get_pending_job");
  await page.locator(".brand").click();
  await fake.waitForCall("get_pending_job", asked + 1);
  await idle(page);
  equal(await page.locator(".resume").count(), 0);
  equal(await count(fake, "download_albums"), 1);

  // The bar shows the run from its events, with the folder that run writes to.
  await fake.emit(progress_event, progress({ completed: 1, total: 6 }));
  await face_is(page, "running");
  await reads(page, ".dl-status-sub", "/mnt/old");
  await bar_button(page, "Pause").click();
  await face_is(page, "paused");
  await fake.emit(progress_event, progress({ completed: 2, total: 6, done: true, cancelled: true }));
  await fake.resolve("download_albums", null);
  await page.waitForFunction(() => !document.querySelector(".dlbar .btn-ghost")?.disabled);
  // The bar sent nothing itself: Resume sends the banner's run again.
  await bar_button(page, "Resume").click();
  await fake.waitForCall("download_albums", 2);
  const again = (await fake.calls("download_albums"))[1].args.req;
  ok(started_at_pattern.test(again.started_at) && again.started_at !== stored.started_at);
  equalDeep({ ...again, started_at: stored.started_at }, stored);

  await fake.emit(progress_event, progress({ completed: 6, total: 6, done: true }));
  await face_is(page, "finished");
  await reads(page, ".done-sub", "/mnt/old");
  equal(await bar_button(page, "Try again").count(), 0);
  await bar_button(page, "Reveal in Files").click();
  await fake.waitForCall("reveal_dir", 1);
  equalDeep((await fake.calls("reveal_dir"))[0].args, { path: "/mnt/old" });
});

test("backup: the banner's sizes, Dismiss, and a failed resume that only writes to the console", async ({ open }) => {
  const photo_run = {
    albums: [],
    photos: [{ id: "p1", title: "" }],
    size: "Original",
    dest_dir: "/x",
    owner_name: "Search - cats",
  };
  const one_album = { albums: [stored.albums[0]], photos: [], size: "Original", dest_dir: "/y" };
  const { page, fake } = await open_main(open, {
    get_pending_job: [{ value: photo_run }, { value: one_album }, { value: stored }],
    download_albums: { error: "reauth_required" },
  });
  const console_lines = [];
  page.on("console", (m) => console_lines.push(m.text()));
  await reads(page, ".resume-sub", "1 photos → /x");
  await page.locator(".resume .btn-text").click();
  await gone(page, ".resume");
  await fake.waitForCall("clear_pending_job", 1);
  equal(await count(fake, "download_albums"), 0);

  await page.locator(".brand").click();
  await reads(page, ".resume-sub", "1 photoset → /y");
  await page.locator(".brand").click();
  await reads(page, ".resume-sub", "2 photosets → /mnt/old");
  await page.locator(".resume .btn-primary").click();
  await gone(page, ".resume");
  await fake.waitForCall("download_albums", 1);
  await idle(page);
  ok(
    console_lines.some((l) => l.startsWith("resume failed") && l.includes("reauth_required")),
    console_lines.join("\n"),
  );
  equal(await screen(page), "main");
  equal(await count(fake, "logout"), 0);
  await face_is(page, "idle");
  equal(await count(fake, "clear_pending_job"), 1);
});

test("backup: the sign-out overlay signs out once, stopping the run first; the next member sees none of it", async ({
  open,
}) => {
  const { page, fake } = await open_main(open, {
    get_last_dir: { value: "/b" },
    download_albums: { defer: true },
    logout: { defer: true },
    login: { value: { user_nsid: "99@N09", username: "zed", fullname: "" } },
  });
  await reads(page, ".folder-path", "/b");
  await select(page, "own1");
  await start_run(page, fake);
  await fake.emit(progress_event, progress({ completed: 1 }));
  await face_is(page, "running");

  // Two presses in one go, before the page has drawn the overlay; the sign-out is timed from
  // them.
  await page.locator(".topbar .logout").evaluate((b) => {
    const invoke = window.__TARNWICK__.invoke;
    window.__TARNWICK__.invoke = (cmd, args) => {
      if (cmd === "logout") window.__logout_after ??= performance.now() - window.__pressed_at;
      return invoke(cmd, args);
    };
    window.__pressed_at = performance.now();
    b.click();
    b.click();
  });
  await shown(page, ".logout-overlay");
  equal(await page.locator(".logout-overlay").count(), 1);
  equal(await text(page, ".logout-text"), "Deleting credentials…");
  const ms =
    parseFloat(await page.locator(".logout-fill").evaluate((e) => getComputedStyle(e).animationDuration)) * 1000;
  ok(ms >= 500 && ms <= 2800, String(ms));
  // Nothing is signed out while the overlay's time runs.
  await fake.waitForHeld("logout");
  const after = await page.evaluate(() => window.__logout_after);
  ok(after >= ms - 1, `signed out ${after} ms after the press, within the overlay's ${ms} ms`);
  await fake.resolve("logout", null);

  await shown(page, ".login");
  const order = (await fake.commands()).filter((c) => c === "cancel_download" || c === "logout");
  equalDeep(order, ["cancel_download", "logout"]);
  equal(await page.locator(".logout-overlay").count(), 0);

  // The next member: the old run's trailing events never reach their bar.
  await page.locator(".login-cta").click();
  await expect_tiles(page, ["own0", "own1", "own2"]);
  await shown(page, ".dlbar");
  await fake.emit(progress_event, progress({ completed: 2 }));
  await idle(page);
  await face_is(page, "idle");
  await select(page, "own0");
  ok(await page.locator(".run-btn").isDisabled());
  await fake.emit(progress_event, progress({ completed: 2, done: true, cancelled: true }));
  await fake.resolve("download_albums", null);
  await page.waitForFunction(() => !document.querySelector(".run-btn")?.disabled);
  await face_is(page, "idle");
  equal(await count(fake, "logout"), 1);
});

test("backup: a session ended while the sign-out overlay shows is not signed out a second time", async ({ open }) => {
  const { page, fake } = await open_main(open, {
    list_albums: [{ value: own }, { error: "reauth_required" }, { value: own }],
    login: { defer: true },
  });
  // The longest overlay, so that a new sign-in can begin before it would end.
  await page.evaluate(() => {
    Math.random = () => 0.999;
  });
  await page.locator(".topbar .logout").click();
  await shown(page, ".logout-overlay");
  // Meanwhile a refresh finds the session gone and signs out at once.
  await page.evaluate(() => document.querySelector(".refresh-btn").click());
  await shown(page, ".login");
  equal(await count(fake, "logout"), 1);
  await page.locator(".login-cta").click();
  await fake.waitForHeld("login");
  // The overlay's time runs out meanwhile.
  await page_timer(page, 3000);
  await fake.resolve("login", { user_nsid: "99@N09", username: "zed", fullname: "" });
  await shown(page, ".app");
  equal(await count(fake, "logout"), 1);
});

test("backup: a page that comes back while a run is under way shows that run instead of offering it", async ({
  open,
}) => {
  // The shell hands the page's subscription the run's latest event at once; the
  // stored run is that run's request.
  const { page, fake } = await open_main(open, {
    get_pending_job: { defer: true },
    get_last_dir: { value: "/b" },
    download_albums: { defer: true },
  });
  await fake.emit(progress_event, progress({ completed: 2, total: 6 }));
  await fake.resolve("get_pending_job", stored);
  await idle(page);
  equal(await page.locator(".resume").count(), 0);

  await fake.emit(progress_event, progress({ completed: 3, total: 6 }));
  await face_is(page, "running");
  await reads(page, ".dl-status-sub", "/mnt/old");
  await bar_button(page, "Pause").click();
  await fake.waitForCall("cancel_download", 1);
  await face_is(page, "paused");
  await fake.emit(progress_event, progress({ completed: 3, total: 6, done: true, cancelled: true }));
  await page.waitForFunction(() => !document.querySelector(".dlbar .btn-ghost")?.disabled);
  await bar_button(page, "Resume").click();
  await fake.waitForCall("download_albums", 1);
  const again = (await fake.calls("download_albums"))[0].args.req;
  equalDeep({ ...again, started_at: stored.started_at }, stored);
});
