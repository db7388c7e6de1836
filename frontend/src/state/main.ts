// The main screen's state and its view loading. Like the rest of the page's
// state it lives as long as the page: a member's first view load starts as soon
// as the member is known, also while the terms screen is still in front.

import { adopt_run_request, on_run_news, run_active, run_news_count } from "../backup/run_store";
import { error_text } from "../errors";
import type { Album, DownloadRequest, LoginUser, RecentUser, SearchPhoto, SearchResult } from "../types";
import { app_store, route_error, type ErrorSlot } from "./app";
import { session_backend } from "./session";
import { create_store, useStore } from "./store";

export type View = { kind: "self" } | ({ kind: "user" } & RecentUser) | { kind: "search"; query: string };

export interface SearchPaging {
  page: number;
  pages: number;
  total: number;
}

export type SearchMode = "photos" | "people";

export interface MainState {
  view: View;
  albumList: Album[] | null;
  searchHits: SearchPhoto[] | null;
  searchPaging: SearchPaging | null;
  // Replaced, never changed in place, so a redraw sees each change.
  selected: Set<string>;
  pendingJob: DownloadRequest | null;
  loadingMore: boolean;
  refreshCount: number;
  mode: SearchMode;
  value: string;
  looking: boolean;
  logoutDelay: number | null;
}

const nothing_selected = new Set<string>();

export const initial_main_state: MainState = {
  view: { kind: "self" },
  albumList: null,
  searchHits: null,
  searchPaging: null,
  selected: nothing_selected,
  pendingJob: null,
  loadingMore: false,
  refreshCount: 0,
  mode: "photos",
  value: "",
  looking: false,
  logoutDelay: null,
};

export const main_store = create_store<MainState>(initial_main_state);

export function useMainState<R>(select: (state: MainState) => R): R {
  return useStore(main_store, select);
}

/** Album lists by "self" or "user:" + nsid; never search results or failures. */
const album_cache = new Map<string, Album[]>();

export function cache_key(view: View): string | null {
  if (view.kind === "self") return "self";
  if (view.kind === "user") return `user:${view.nsid}`;
  return null;
}

// Every view load takes the next number, and an answer is applied only while
// its load is still the current one. Requests are not cancelled, so without
// this a slow list for another member could land in the own view (and a backup
// from there be filed under the wrong owner).
let current_load = 0;

const is_current = (load: number) => load === current_load;

/**
 * A failure of an older load is not shown. A demand for a new sign-in still
 * signs out: the session is gone whichever load found out.
 */
function route_load_error(load: number, error: unknown, slot: ErrorSlot): void {
  if (is_current(load) || error_text(error).includes("reauth_required")) route_error(error, slot);
}

const list_of = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

function paging_of(result: SearchResult): SearchPaging {
  return { page: result.page, pages: result.pages, total: result.total };
}

// The offer to resume holds only while the page hears nothing of a run (see run_news_count).
on_run_news(() => {
  if (main_store.get().pendingJob !== null) main_store.set({ pendingJob: null });
});

/** Loads the current view for the signed-in member: at sign-in, on a new view and on refresh. */
export function load_view(): void {
  const load = ++current_load;
  if (!app_store.get().signedInUser) {
    main_store.set({ albumList: null, searchHits: null });
    return;
  }
  app_store.set({ loadError: null });
  // A "Load more" of the previous load can no longer land, so it must not block this one.
  main_store.set({ selected: nothing_selected, loadingMore: false });
  const { view } = main_store.get();

  if (view.kind === "search") {
    main_store.set({ albumList: null, searchHits: null, searchPaging: null, pendingJob: null });
    session_backend.searchPhotos(view.query, 1).then(
      (result) => {
        if (!is_current(load)) return;
        main_store.set({ searchHits: list_of<SearchPhoto>(result?.photos), searchPaging: paging_of(result) });
      },
      (error) => route_load_error(load, error, "loadError"),
    );
    return;
  }

  main_store.set({ searchHits: null, searchPaging: null });
  if (view.kind === "self") {
    const news = run_news_count();
    session_backend.getPendingJob().then(
      (job) => {
        if (!is_current(load)) return;
        // A run under way that an earlier page sent is the stored run: it is shown, not offered.
        if (job && adopt_run_request(job)) {
          main_store.set({ pendingJob: null });
          return;
        }
        // Nor is the run under way offered, nor one heard of while the answer came: the
        // answer may name a run that has ended since, or one that was running then.
        const offer = job && !run_active() && run_news_count() === news ? job : null;
        main_store.set({ pendingJob: offer });
      },
      () => {},
    );
  } else {
    main_store.set({ pendingJob: null });
  }

  const key = cache_key(view)!;
  const cached = album_cache.get(key);
  if (cached) {
    main_store.set({ albumList: cached });
    return;
  }
  main_store.set({ albumList: null });
  const request = view.kind === "self" ? session_backend.listAlbums() : session_backend.listUserAlbums(view.nsid);
  request.then(
    (answer) => {
      if (!is_current(load)) return;
      const albums = list_of<Album>(answer);
      album_cache.set(key, albums);
      main_store.set({ albumList: albums });
    },
    (error) => route_load_error(load, error, "loadError"),
  );
}

/** Shows a view; a new record always reloads, also one equal to the current view. */
export function show_view(view: View): void {
  main_store.set({ view });
  load_view();
}

export const show_self = () => show_view({ kind: "self" });

/** The band's refresh: forgets the view's cached list and loads it from the server. */
export function refresh_view(): void {
  const key = cache_key(main_store.get().view);
  if (key === null) return;
  album_cache.delete(key);
  main_store.set((s) => ({ refreshCount: s.refreshCount + 1 }));
  load_view();
}

/** The next page of the current search, appended to the hits of the same load. */
export function load_more(): void {
  const { view, searchPaging, loadingMore } = main_store.get();
  if (view.kind !== "search" || !searchPaging || loadingMore) return;
  const load = current_load;
  main_store.set({ loadingMore: true });
  session_backend.searchPhotos(view.query, searchPaging.page + 1).then(
    (result) => {
      if (!is_current(load)) return;
      main_store.set((s) => ({
        searchHits: [...(s.searchHits ?? []), ...list_of<SearchPhoto>(result?.photos)],
        searchPaging: paging_of(result),
        loadingMore: false,
      }));
    },
    (error) => {
      if (is_current(load)) main_store.set({ loadingMore: false });
      route_load_error(load, error, "loadError");
    },
  );
}

export function toggle_selected(id: string): void {
  main_store.set((s) => {
    const next = new Set(s.selected);
    if (!next.delete(id)) next.add(id);
    return { selected: next };
  });
}

export function select_all(): void {
  main_store.set((s) => {
    const ids = s.view.kind === "search" ? (s.searchHits ?? []).map((p) => p.id) : (s.albumList ?? []).map((a) => a.id);
    return { selected: new Set(ids) };
  });
}

export function clear_selected(): void {
  main_store.set({ selected: nothing_selected });
}

export const set_mode = (mode: SearchMode) => main_store.set({ mode });
export const set_value = (value: string) => main_store.set({ value });
export const set_logout_delay = (logoutDelay: number | null) => main_store.set({ logoutDelay });
export const clear_pending_job_offer = () => main_store.set({ pendingJob: null });

const remember_user = (user: RecentUser) =>
  session_backend.addRecentUser(user).then(
    (users) => app_store.set({ recentUsers: list_of<RecentUser>(users) }),
    () => {},
  );

/** The people mode's submission: finds the member and opens their albums. */
export function lookup_member(text: string): void {
  if (text === "" || main_store.get().looking) return;
  main_store.set({ looking: true });
  app_store.set({ lookupError: null });
  session_backend.resolveUser(text).then(
    (found) => {
      const user: RecentUser = {
        nsid: found.nsid ?? "",
        username: found.username ?? "",
        realname: found.realname ?? "",
      };
      main_store.set({ looking: false, value: "" });
      show_view({ kind: "user", ...user });
      void remember_user(user);
    },
    (error) => {
      main_store.set({ looking: false });
      route_error(error, "lookupError");
    },
  );
}

/** A photo search, typed or picked from the recent list. The field keeps its text. */
export function search_for(text: string): void {
  show_view({ kind: "search", query: text });
  session_backend.addRecentSearch(text).then(
    (searches) => app_store.set({ recentSearches: list_of<string>(searches) }),
    // The list is still kept up to date on this page when the store cannot be written.
    () =>
      app_store.set((s) => ({
        recentSearches: [text, ...s.recentSearches.filter((q) => q !== text)].slice(0, 6),
      })),
  );
}

/** A recent member picked from the menu: no lookup, just their view. */
export function pick_user(user: RecentUser): void {
  app_store.set({ lookupError: null });
  const entry: RecentUser = { nsid: user.nsid, username: user.username, realname: user.realname };
  show_view({ kind: "user", ...entry });
  void remember_user(entry);
}

/**
 * Follows the signed-in member: a new member loads the view; none (a sign-out)
 * puts the screen back as a new member should find it. A lookup cut off by the
 * sign-out never answers, so `looking` is put back here too.
 */
export function member_changed(user: LoginUser | null): void {
  if (user === null) {
    album_cache.clear();
    main_store.set({
      view: { kind: "self" },
      mode: "photos",
      value: "",
      selected: nothing_selected,
      searchHits: null,
      albumList: null,
      searchPaging: null,
      pendingJob: null,
      logoutDelay: null,
      looking: false,
    });
  }
  load_view();
}
