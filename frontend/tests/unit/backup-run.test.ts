import { describe, expect, it } from "vitest";
import type { DownloadRequest, Progress } from "../../src/types";
import { commands, fresh_page, settle } from "./helpers";

const req: DownloadRequest = {
  albums: [{ id: "a", title: "A", is_virtual: false, kind: "set" }],
  size: "Original",
  dest_dir: "/b",
};

function event(change: Partial<Progress>): Progress {
  return {
    completed: 0,
    total: 2,
    done: false,
    error: null,
    blocked: 0,
    cancelled: false,
    preparing: false,
    prepared: 0,
    ...change,
  };
}

async function page(answers: Record<string, unknown> = {}) {
  const fake = fresh_page({
    answers: {
      get_consent: { value: "2026-06-29" },
      restore_session: { value: { user_nsid: "1@N0", username: "ada", fullname: "Ada" } },
      download_albums: { defer: true },
      ...answers,
    },
  });
  const app = await import("../../src/state/app");
  const run = await import("../../src/backup/run_store");
  app.start_page();
  await settle();
  const seen: Progress[] = [];
  run.on_progress((p) => seen.push(p));
  await settle();
  return { fake, app, run, seen };
}

describe("one run at a time", () => {
  it("is active from the send until both its last event and its answer have come", async () => {
    const { fake, run } = await page();
    expect(run.run_active()).toBe(false);
    void run.send_run(req);
    expect(run.run_active()).toBe(true);
    expect(run.run_store.get().runRequest).toBe(req);
    fake.emit("download://progress", event({ preparing: true }));
    fake.emit("download://progress", event({ completed: 2, done: true }));
    expect(run.run_active()).toBe(true);
    fake.resolve("download_albums", null);
    await settle();
    expect(run.run_active()).toBe(false);
  });

  it("a run that fails before any event is over with its failure", async () => {
    const { fake, run } = await page();
    const outcome = run.send_run(req).catch((e: unknown) => e);
    fake.reject("download_albums", "not logged in");
    expect(await outcome).toBe("not logged in");
    expect(run.run_active()).toBe(false);
  });

  it("events of a run the page did not send make it active until their last one", async () => {
    const { fake, run } = await page();
    fake.emit("download://progress", event({ completed: 1 }));
    expect(run.run_active()).toBe(true);
    fake.emit("download://progress", event({ done: true, cancelled: true }));
    expect(run.run_active()).toBe(false);
  });
});

describe("signing out during a run", () => {
  it("cancels the run before logout, and the next member sees none of its events", async () => {
    const { fake, app, run, seen } = await page({ logout: { defer: true } });
    void run.send_run(req);
    fake.emit("download://progress", event({ completed: 1 }));
    const signed_out = app.finish_sign_out();
    await settle();
    expect(commands(fake).slice(-2)).toEqual(["cancel_download", "logout"]);
    fake.resolve("logout", null);
    await signed_out;
    expect(run.run_store.get().runRequest).toBeNull();
    expect(run.run_active()).toBe(true);

    const before = seen.length;
    fake.emit("download://progress", event({ completed: 2 }));
    fake.emit("download://progress", event({ completed: 2, done: true, cancelled: true }));
    fake.resolve("download_albums", null);
    await settle();
    expect(seen.length).toBe(before);
    expect(run.run_active()).toBe(false);

    // Once the old run is over, a new run's events show again.
    fake.emit("download://progress", event({ completed: 1 }));
    expect(seen.length).toBe(before + 1);
  });

  it("sends no cancel when no run is under way", async () => {
    const { fake, app } = await page();
    await app.finish_sign_out();
    expect(commands(fake)).not.toContain("cancel_download");
    expect(commands(fake)).toContain("logout");
  });
});

describe("a page that starts while a run is under way", () => {
  // The shell hands a new subscription the latest event of a run under way; the
  // page subscribes at its start, before any view asks for the stored run.
  const cases: [string, boolean, boolean][] = [
    ["a run under way is shown, not offered", true, false],
    ["no run: the stored run is offered", false, true],
  ];
  it.each(cases)("%s", async (_name, under_way, offered) => {
    const fake = fresh_page({
      answers: {
        get_consent: { value: "2026-06-29" },
        restore_session: { defer: true },
        get_pending_job: { value: req },
        list_albums: { value: [] },
      },
    });
    const app = await import("../../src/state/app");
    const run = await import("../../src/backup/run_store");
    const main = await import("../../src/state/main");
    app.start_page();
    await settle();
    expect(fake.listening("download://progress")).toBe(1);
    if (under_way) fake.emit("download://progress", event({ completed: 3, total: 9 }));
    fake.resolve("restore_session", { user_nsid: "1@N0", username: "ada", fullname: "Ada" });
    await settle();
    expect(commands(fake)).toContain("get_pending_job");
    expect(main.main_store.get().pendingJob).toEqual(offered ? req : null);
    expect(run.run_store.get().runRequest).toEqual(under_way ? req : null);
    expect(run.run_active()).toBe(under_way);
  });
});

describe("what a page that starts is handed before any bar follows the runs", () => {
  // The shell hands a page that starts mid-run the run's latest event, and one
  // that starts after a run ended with no page to see it that run's last event.
  // Events that come while no bar is there, once one has followed the runs (the
  // main screen removes the bar while a view loads), are not handed to a later bar.
  const cases: [string, Partial<Progress>[], Partial<Progress> | null, Partial<Progress>[]][] = [
    ["the latest event of a run under way", [{ completed: 1 }, { completed: 3 }], { completed: 3 }, []],
    [
      "the end of a run no page saw",
      [{ completed: 2, done: true, error: "1 file(s) failed" }],
      { completed: 2, done: true, error: "1 file(s) failed" },
      [],
    ],
    ["nothing without a run", [], null, []],
    [
      "a run's latest event, with events between the bars",
      [{ completed: 1 }],
      { completed: 1 },
      [{ completed: 2 }, { completed: 2, done: true }],
    ],
    ["nothing, with a run between the bars", [], null, [{ completed: 1 }, { completed: 2, done: true }]],
  ];
  it.each(cases)("the first bar shows %s, a later one starts idle", async (_name, early, shown, between) => {
    fresh_page({ answers: { get_consent: { value: "2026-06-29" }, restore_session: { defer: true } } });
    const app = await import("../../src/state/app");
    const run = await import("../../src/backup/run_store");
    app.start_page();
    await settle();
    for (const change of early) window.__fake.emit("download://progress", event(change));
    const first: Progress[] = [];
    const stop = run.on_progress((p) => first.push(p));
    expect(first).toEqual(shown ? [event(shown)] : []);
    stop();
    for (const change of between) window.__fake.emit("download://progress", event(change));
    const later: Progress[] = [];
    run.on_progress((p) => later.push(p));
    expect(later).toEqual([]);
  });
});

describe("what a page that starts is handed, when its member signs out before any bar", () => {
  // The next member sees nothing of the signed-out member's run, not even what
  // the shell handed the page before any bar followed the runs.
  const cases: [string, Partial<Progress>][] = [
    ["the latest event of a run under way", { completed: 1 }],
    ["the end of a run no page saw", { completed: 2, done: true, error: "1 file(s) failed" }],
  ];
  it.each(cases)("the next member's first bar is not shown %s", async (_name, early) => {
    fresh_page({ answers: { get_consent: { value: "2026-06-29" }, restore_session: { defer: true } } });
    const app = await import("../../src/state/app");
    const run = await import("../../src/backup/run_store");
    app.start_page();
    await settle();
    window.__fake.emit("download://progress", event(early));
    await app.finish_sign_out();
    const first: Progress[] = [];
    run.on_progress((p) => first.push(p));
    expect(first).toEqual([]);
  });
});

describe("a run stopping for a member who signed out", () => {
  it("is not taken as the next sign-in's run under way", async () => {
    const { fake, app, run } = await page();
    void run.send_run(req);
    fake.emit("download://progress", event({ completed: 1 }));
    await app.finish_sign_out();
    expect(run.run_store.get().draining).toBe(true);
    expect(run.adopt_run_request(req)).toBe(false);
    expect(run.run_store.get().runRequest).toBeNull();
  });
});

describe("the offer to resume the stored run", () => {
  // Each case: the own view's load asks for the stored run (its answer held),
  // `between` happens while the answer is on its way, the answer names `req`;
  // `after` happens once it is there. Whether the banner is left with the offer.
  type Step = (run: typeof import("../../src/backup/run_store"), fake: ReturnType<typeof fresh_page>) => void;
  const nothing: Step = () => {};
  const send: Step = (run) => void run.send_run(req).catch(() => {});
  const progress: Step = (_run, fake) => fake.emit("download://progress", event({ completed: 1 }));
  const end: Step = (_run, fake) => fake.emit("download://progress", event({ completed: 2, done: true }));
  const cases: [string, Step, Step, Step, boolean][] = [
    ["nothing of a run: offered", nothing, nothing, nothing, true],
    ["asked during the page's own run: not offered", send, nothing, nothing, false],
    ["asked while another page's run is on, answered after its end", progress, end, nothing, false],
    ["a run that ended while the answer came", nothing, end, nothing, false],
    ["a run that started while the answer came", nothing, send, nothing, false],
    ["withdrawn when the page sends a run", nothing, nothing, send, false],
    ["withdrawn when a run's events come", nothing, nothing, progress, false],
    ["asked after a run was stopped: offered", end, nothing, nothing, true],
  ];
  it.each(cases)("%s", async (_name, before, between, after, offered) => {
    const { fake, run } = await page({ get_pending_job: { defer: true }, list_albums: { value: [] } });
    const main = await import("../../src/state/main");
    fake.resolve("get_pending_job", null); // the sign-in's own load
    await settle();
    before(run, fake);
    await settle();
    main.refresh_view();
    await settle();
    expect(fake.waiting("get_pending_job")).toBe(1);
    between(run, fake);
    await settle();
    fake.resolve("get_pending_job", req);
    await settle();
    after(run, fake);
    await settle();
    expect(main.main_store.get().pendingJob).toEqual(offered ? req : null);
  });
});
