import { describe, expect, it } from "vitest";
import { choose_screen } from "../../src/state/app";
import { commands, fresh_page, settle } from "./helpers";

const ada = { user_nsid: "1@N0", username: "ada", fullname: "Ada Lovelace" };

describe("choosing the screen", () => {
  const cases: [boolean, boolean | null, boolean, string][] = [
    [true, null, false, "boot"],
    [true, true, true, "boot"],
    [false, null, true, "boot"],
    [false, false, true, "consent"],
    [false, false, false, "consent"],
    [false, true, false, "login"],
    [false, true, true, "main"],
  ];
  it.each(cases)("booting %s, consent %s, member %s: %s", (booting, consentAccepted, member, expected) => {
    expect(choose_screen({ booting, consentAccepted, signedInUser: member ? ada : null })).toBe(expected);
  });
});

async function load_app() {
  return await import("../../src/state/app");
}

describe("the page's start", () => {
  it("makes the four start calls at once, in order, without waiting", async () => {
    const fake = fresh_page({ answers: { restore_session: { defer: true }, get_consent: { defer: true } } });
    const app = await load_app();
    app.start_page();
    app.start_page();
    expect(commands(fake)).toEqual([
      "restore_session",
      "get_consent",
      "get_recent_users",
      "get_recent_searches",
      "plugin:updater|check",
      "plugin:event|listen",
    ]);
  });

  // restore answer, consent answer, which one arrives first, the screen after both.
  const outcomes: [string, unknown, unknown, "restore" | "consent", string][] = [
    ["accepted, member", { value: ada }, { value: "2026-06-29" }, "restore", "main"],
    ["accepted, member, consent first", { value: ada }, { value: "2026-06-29" }, "consent", "main"],
    ["accepted, nobody", { value: null }, { value: "2026-06-29" }, "consent", "login"],
    ["older terms, member", { value: ada }, { value: "2026-06-28" }, "restore", "consent"],
    ["no terms, nobody", { value: null }, { value: null }, "consent", "consent"],
    ["consent fails", { value: ada }, { error: "read failed" }, "restore", "consent"],
    ["restore fails", { error: "store locked" }, { value: "2026-06-29" }, "consent", "login"],
    ["both fail", { error: "x" }, { error: "y" }, "restore", "consent"],
  ];
  it.each(outcomes)("%s", async (_name, restore, consent, first, expected) => {
    const fake = fresh_page({ answers: { restore_session: { defer: true }, get_consent: { defer: true } } });
    const app = await load_app();
    app.start_page();
    const answer = (cmd: string, spec: unknown) => {
      const s = spec as { value?: unknown; error?: unknown };
      if ("error" in s) fake.reject(cmd, s.error);
      else fake.resolve(cmd, s.value);
    };
    const order =
      first === "restore"
        ? [
            ["restore_session", restore],
            ["get_consent", consent],
          ]
        : [
            ["get_consent", consent],
            ["restore_session", restore],
          ];
    answer(order[0][0] as string, order[0][1]);
    await settle();
    expect(choose_screen(app.app_store.get())).toBe("boot");
    answer(order[1][0] as string, order[1][1]);
    await settle();
    expect(choose_screen(app.app_store.get())).toBe(expected);
  });

  it("fills the recent lists, and leaves them empty when they fail", async () => {
    fresh_page({
      answers: {
        get_recent_users: { value: [{ nsid: "2", username: "b", realname: "" }] },
        get_recent_searches: { value: ["cats"] },
      },
    });
    let app = await load_app();
    app.start_page();
    await settle();
    expect(app.app_store.get().recentUsers).toEqual([{ nsid: "2", username: "b", realname: "" }]);
    expect(app.app_store.get().recentSearches).toEqual(["cats"]);

    const fake = fresh_page({ answers: { get_recent_users: { error: "bad" }, get_recent_searches: { error: "bad" } } });
    app = await load_app();
    app.start_page();
    await settle();
    expect(app.app_store.get().recentUsers).toEqual([]);
    expect(app.app_store.get().recentSearches).toEqual([]);
    // The four start calls, the update check and the runs' subscription, asked once.
    expect(fake.calls).toHaveLength(6);
  });

  it("asks for the avatar once terms and member are both known, also after the terms screen", async () => {
    const fake = fresh_page({
      answers: {
        restore_session: { value: ada },
        get_consent: { value: "2025-01-01" },
        get_avatar: { value: "https://icon/1.jpg" },
      },
    });
    const app = await load_app();
    app.start_page();
    await settle();
    expect(commands(fake)).not.toContain("get_avatar");
    app.app_store.set({ consentAccepted: true });
    await settle();
    expect(commands(fake).filter((c) => c === "get_avatar")).toHaveLength(1);
    expect(app.app_store.get().avatarUrl).toBe("https://icon/1.jpg");
  });
});

describe("sign-out and the error rule", () => {
  async function signed_in(answers: Record<string, unknown> = {}) {
    const fake = fresh_page({
      answers: { restore_session: { value: ada }, get_consent: { value: "2026-06-29" }, ...answers },
    });
    const app = await load_app();
    const { session_backend } = await import("../../src/state/session");
    app.start_page();
    await settle();
    return { fake, app, session_backend };
  }

  it("an answer to a call made before the sign-out is dropped; later calls are answered", async () => {
    const { fake, app, session_backend } = await signed_in({
      list_albums: { defer: true },
      list_user_albums: { defer: true },
    });
    const outcomes: string[] = [];
    session_backend.listAlbums().then(
      () => outcomes.push("old answer"),
      () => outcomes.push("old failure"),
    );
    session_backend.listUserAlbums("9").then(
      () => outcomes.push("old answer"),
      () => outcomes.push("old failure"),
    );
    await app.finish_sign_out();
    fake.resolve("list_albums", [{ id: "1" }]);
    fake.reject("list_user_albums", "network error: reset");
    fake.answer("list_albums", { value: [] });
    await session_backend.listAlbums().then(() => outcomes.push("new answer"));
    await settle();
    expect(outcomes).toEqual(["new answer"]);
  });

  it("a call made while the sign-out waits for logout is dropped too", async () => {
    const { fake, app, session_backend } = await signed_in({
      logout: { defer: true },
      get_pending_job: { defer: true },
    });
    const done = app.finish_sign_out();
    let answered = false;
    session_backend.getPendingJob().then(() => (answered = true));
    fake.resolve("logout", null);
    await done;
    fake.resolve("get_pending_job", { albums: [] });
    await settle();
    expect(answered).toBe(false);
  });

  it("resets the member and the recent lists but keeps the terms accepted, also when logout fails", async () => {
    const { app } = await signed_in({
      logout: { error: "credential store: locked" },
      get_recent_users: { value: [{ nsid: "2", username: "b", realname: "" }] },
      get_recent_searches: { value: ["cats"] },
    });
    app.app_store.set({ avatarUrl: "https://icon", lookupError: "x", loadError: "y" });
    await app.finish_sign_out();
    const s = app.app_store.get();
    expect([s.signedInUser, s.recentUsers, s.recentSearches, s.avatarUrl, s.lookupError]).toEqual([
      null,
      [],
      [],
      null,
      null,
    ]);
    expect(s.consentAccepted).toBe(true);
    expect(s.loadError).toBe("y");
    expect(choose_screen(s)).toBe("login");
  });

  it("two triggers at once sign out once", async () => {
    const { fake, app } = await signed_in({ logout: { defer: true } });
    app.route_error("reauth_required", "loadError");
    app.route_error("worker error: reauth_required (401)", "lookupError");
    fake.resolve("logout", null);
    await settle();
    expect(commands(fake).filter((c) => c === "logout")).toHaveLength(1);
    expect(app.app_store.get().signedInUser).toBeNull();
  });

  const errors: [string, unknown, "loadError" | "lookupError", string | null, boolean][] = [
    ["plain text is stored", "network error: timed out", "loadError", "network error: timed out", false],
    [
      "lookup slot",
      "No Flickr user with that username or URL",
      "lookupError",
      "No Flickr user with that username or URL",
      false,
    ],
    ["reauth inside other words signs out", "flickr error: reauth_required now", "loadError", null, true],
    ["exact reauth signs out", "reauth_required", "lookupError", null, true],
    ["an object becomes its text form", { code: 5 }, "loadError", '{"code":5}', false],
    ["an Error gives its message", new Error("boom"), "loadError", "boom", false],
  ];
  it.each(errors)("route_error: %s", async (_name, error, slot, stored, signs_out) => {
    const { fake, app } = await signed_in();
    app.route_error(error, slot);
    await settle();
    expect(app.app_store.get()[slot]).toBe(stored);
    expect(commands(fake).includes("logout")).toBe(signs_out);
    expect(app.app_store.get().signedInUser === null).toBe(signs_out);
  });
});
