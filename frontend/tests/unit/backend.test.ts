import { beforeEach, describe, expect, it } from "vitest";
import { backend } from "../../src/backend";
import { install_fake_shell } from "../browser/fake-shell.js";
import { settle, type FakeControl } from "./helpers";

let fake: FakeControl;
beforeEach(() => {
  install_fake_shell({});
  fake = window.__fake;
});

const user = { nsid: "1@N0", username: "ada", realname: "Ada" };
const req = { albums: [{ id: "7", title: "T", is_virtual: false }], size: "Original", dest_dir: "/d" };
const albums = [{ id: "7", title: "T", count: 3 }];

// Every method in its order in the bridge, with the command and arguments it sends.
const table: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  ["login", () => backend.login(), "login", {}],
  ["restoreSession", () => backend.restoreSession(), "restore_session", {}],
  ["logout", () => backend.logout(), "logout", {}],
  ["listAlbums", () => backend.listAlbums(), "list_albums", {}],
  ["resolveUser", () => backend.resolveUser("ada"), "resolve_user", { input: "ada" }],
  ["listUserAlbums", () => backend.listUserAlbums("1@N0"), "list_user_albums", { nsid: "1@N0" }],
  ["searchPhotos", () => backend.searchPhotos("cats", 3), "search_photos", { query: "cats", page: 3 }],
  ["getRecentUsers", () => backend.getRecentUsers(), "get_recent_users", {}],
  ["addRecentUser", () => backend.addRecentUser(user), "add_recent_user", { user }],
  ["getRecentSearches", () => backend.getRecentSearches(), "get_recent_searches", {}],
  ["addRecentSearch", () => backend.addRecentSearch("cats"), "add_recent_search", { query: "cats" }],
  ["downloadAlbums", () => backend.downloadAlbums(req), "download_albums", { req }],
  ["cancelDownload", () => backend.cancelDownload(), "cancel_download", {}],
  ["getLastDir", () => backend.getLastDir(), "get_last_dir", {}],
  ["setLastDir", () => backend.setLastDir("/d"), "set_last_dir", { dir: "/d" }],
  ["checkDirWritable", () => backend.checkDirWritable("/d"), "check_dir_writable", { path: "/d" }],
  ["getPendingJob", () => backend.getPendingJob(), "get_pending_job", {}],
  ["clearPendingJob", () => backend.clearPendingJob(), "clear_pending_job", {}],
  ["revealDir", () => backend.revealDir("/d"), "reveal_dir", { path: "/d" }],
  ["getAvatar", () => backend.getAvatar(), "get_avatar", {}],
  [
    "estimateBackup",
    () => backend.estimateBackup("/d", "ada", albums),
    "estimate_backup",
    { destDir: "/d", ownerName: "ada", albums },
  ],
  ["getConsent", () => backend.getConsent(), "get_consent", {}],
  ["acceptTos", () => backend.acceptTos("2026-06-29"), "accept_tos", { version: "2026-06-29" }],
  ["openLegal", () => backend.openLegal("privacy"), "open_legal", { page: "privacy" }],
  ["quit", () => backend.quit(), "quit_app", {}],
  ["pickFolder", () => backend.pickFolder(), "plugin:dialog|open", { options: { directory: true, multiple: false } }],
  [
    "onDownloadProgress",
    () => backend.onDownloadProgress(() => {}),
    "plugin:event|listen",
    { event: "download://progress", target: { kind: "Any" }, handler: 1 },
  ],
];

describe("the bridge", () => {
  it("has the 27 methods in their order", () => {
    expect(Object.keys(backend)).toEqual(table.map(([name]) => name));
  });

  it.each(table)("%s sends its command with exactly its argument keys", async (_name, call, cmd, args) => {
    await call().catch(() => {});
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it("searchPhotos without a page asks for page 1", async () => {
    await backend.searchPhotos("cats");
    expect(fake.calls[0].args).toEqual({ query: "cats", page: 1 });
  });

  it("passes answers and rejections on as they come", async () => {
    fake.answer("list_albums", { error: "reauth_required" });
    await expect(backend.listAlbums()).rejects.toBe("reauth_required");
    fake.answer("resolve_user", { error: { code: 7 } });
    await expect(backend.resolveUser("x")).rejects.toEqual({ code: 7 });
    fake.answer("get_last_dir", { value: "/home/ada/Pictures" });
    await expect(backend.getLastDir()).resolves.toBe("/home/ada/Pictures");
  });

  it.each([
    ["/home/ada", "/home/ada"],
    [null, null],
    [["/a", "/b"], null],
    [42, null],
  ] as [unknown, string | null][])("pickFolder of a dialog answer %j gives %j", async (answer, expected) => {
    fake.answer("plugin:dialog|open", { value: answer });
    await expect(backend.pickFolder()).resolves.toBe(expected);
  });

  it("pickFolder passes the dialog's own failure on", async () => {
    fake.answer("plugin:dialog|open", { error: "dialog failed" });
    await expect(backend.pickFolder()).rejects.toBe("dialog failed");
  });
});

describe("the progress subscription", () => {
  it("hands only the payload on, and ends by dropping the callback before unlisten", async () => {
    const seen: unknown[] = [];
    const stop = await backend.onDownloadProgress((p) => seen.push(p));
    fake.emit("download://progress", { completed: 1, total: 2 });
    fake.emit("other://event", { completed: 9 });
    expect(seen).toEqual([{ completed: 1, total: 2 }]);

    // An event that races the unlisten must find the callback already gone.
    const shell = window.__TARNWICK__!;
    const invoke = shell.invoke;
    shell.invoke = (cmd, args) => {
      if (cmd === "plugin:event|unlisten") fake.emit("download://progress", { completed: 2, total: 2 });
      return invoke(cmd, args);
    };
    stop();
    stop();
    await settle();
    expect(seen).toHaveLength(1);
    expect(fake.calls.filter((c) => c.cmd === "plugin:event|unlisten")).toHaveLength(1);
    expect(fake.calls.at(-1)).toEqual({
      cmd: "plugin:event|unlisten",
      args: { event: "download://progress", eventId: 1 },
    });
    expect(fake.listening("download://progress")).toBe(0);
  });

  it("a refused subscription rejects and leaves no callback behind", async () => {
    fake.answer("plugin:event|listen", { error: "Command plugin:event|listen not allowed by ACL" });
    const seen: unknown[] = [];
    await expect(backend.onDownloadProgress((p) => seen.push(p))).rejects.toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
    window.__TARNWICK__!.__dispatch!(1, { payload: "late" });
    expect(seen).toEqual([]);
  });
});
