// The page's shared state, held for the page's whole life, and the rules that
// change it from outside any one screen: the start calls, the error rule and
// the sign-out reset.

import { backend } from "../backend";
import { cancel_run_for_sign_out, follow_runs, run_sign_out_reset } from "../backup/run_store";
import { error_text } from "../errors";
import type { LoginUser, RecentUser } from "../types";
import { check_for_update } from "../updateCheck";
import { member_changed } from "./main";
import { end_session, session_backend } from "./session";
import { create_store, useStore } from "./store";

/** The terms version this page asks the user to accept. */
export const current_terms_version = "2026-06-29";

export interface AppState {
  signedInUser: LoginUser | null;
  booting: boolean;
  /** null until `get_consent` has answered or failed. */
  consentAccepted: boolean | null;
  recentUsers: RecentUser[];
  recentSearches: string[];
  avatarUrl: string | null;
  loadError: string | null;
  lookupError: string | null;
}

export const initial_state: AppState = {
  signedInUser: null,
  booting: true,
  consentAccepted: null,
  recentUsers: [],
  recentSearches: [],
  avatarUrl: null,
  loadError: null,
  lookupError: null,
};

/**
 * What a sign-out puts back. `consentAccepted` stays, so the sign-in screen
 * follows without asking for the terms again; `loadError` stays until the next
 * member's first load clears it.
 */
export function sign_out_reset(): Partial<AppState> {
  return {
    signedInUser: null,
    recentUsers: [],
    recentSearches: [],
    avatarUrl: null,
    lookupError: null,
  };
}

export const app_store = create_store<AppState>(initial_state);

export function useAppState<R>(select: (state: AppState) => R): R {
  return useStore(app_store, select);
}

export type ScreenName = "boot" | "consent" | "login" | "main";

export function choose_screen(state: Pick<AppState, "booting" | "consentAccepted" | "signedInUser">): ScreenName {
  if (state.booting || state.consentAccepted === null) return "boot";
  if (!state.consentAccepted) return "consent";
  if (!state.signedInUser) return "login";
  return "main";
}

let signing_out: Promise<void> | null = null;

/**
 * Ends the session: stops a running backup, asks the back end to forget the
 * session, then resets the page in one step. Two triggers at once (two loads
 * failing with "reauth_required") sign out once.
 */
export function finish_sign_out(): Promise<void> {
  if (signing_out) return signing_out;
  signing_out = (async () => {
    // A run under way must not go on with the signed-out member's tokens.
    const stopping = cancel_run_for_sign_out();
    if (stopping) await stopping;
    try {
      await backend.logout();
    } catch {
      // The page is reset all the same; the next start finds no usable session.
    }
    end_session();
    app_store.set(sign_out_reset());
    run_sign_out_reset();
    signing_out = null;
  })();
  return signing_out;
}

export type ErrorSlot = "loadError" | "lookupError";

/**
 * The error rule of the view loads and the member lookup: a demand for a new
 * sign-in signs out at once; any other failure is stored in `slot` and shown.
 */
export function route_error(error: unknown, slot: ErrorSlot): void {
  const text = error_text(error);
  if (text.includes("reauth_required")) {
    void finish_sign_out();
    return;
  }
  app_store.set({ [slot]: text } as Partial<AppState>);
}

/**
 * Calls `react` whenever the selected part of the state changes (compared with
 * Object.is on each element of the returned list).
 */
export function watch<R extends readonly unknown[]>(
  select: (state: AppState) => R,
  react: (now: R) => void,
): () => void {
  let last = select(app_store.get());
  return app_store.subscribe(() => {
    const now = select(app_store.get());
    if (now.length === last.length && now.every((v, i) => Object.is(v, last[i]))) return;
    last = now;
    react(now);
  });
}

let started = false;

/** The calls of the page's start, made once per page load, without waiting. */
export function start_page(): void {
  if (started) return;
  started = true;

  // The avatar follows whenever the terms are accepted and a member is known.
  watch(
    (s) => [s.consentAccepted, s.signedInUser] as const,
    ([accepted, user]) => {
      if (accepted && user) {
        session_backend.getAvatar().then(
          (url) => app_store.set({ avatarUrl: url ?? null }),
          () => {},
        );
      }
    },
  );

  // The main view loads as soon as a member is known, also behind the terms screen.
  watch(
    (s) => [s.signedInUser] as const,
    ([user]) => member_changed(user),
  );

  session_backend.restoreSession().then(
    (user) => app_store.set({ signedInUser: user ?? null, booting: false }),
    () => app_store.set({ booting: false }),
  );
  session_backend.getConsent().then(
    (version) => app_store.set({ consentAccepted: version === current_terms_version }),
    () => app_store.set({ consentAccepted: false }),
  );
  session_backend.getRecentUsers().then(
    (users) => app_store.set({ recentUsers: Array.isArray(users) ? users : [] }),
    () => {},
  );
  session_backend.getRecentSearches().then(
    (searches) => app_store.set({ recentSearches: Array.isArray(searches) ? searches : [] }),
    () => {},
  );
  check_for_update();
  // Before any view asks for the unfinished run, so a run under way is known first.
  follow_runs();
}
