// The backup run as the page knows it, for the page's whole life: the request
// of the run on display and whether a run is under way. It outlives the backup
// bar (which the main screen removes while a view loads) and the resume banner,
// so both see the same run.
//
// One run at a time: a run counts as active from the moment its request is
// sent until its call has answered and its last event (`done`) has arrived.
// The engine clears its single cancel flag when a run starts, so a second run
// sent while one is stopping would let the first one carry on.
//
// This module talks to `backend` itself for the two things that must outlive a
// sign-out: the progress subscription and the bookkeeping of a run's call. What
// a caller does with the call's outcome stays bound to its session.

import { backend } from "../backend";
import { in_session, session_backend } from "../state/session";
import { create_store, useStore } from "../state/store";
import type { DownloadRequest, Progress } from "../types";

export interface RunState {
  /** The request of the run on display: from Start backup, Resume, Try again or the banner's Resume. */
  runRequest: DownloadRequest | null;
  /** download_albums calls not yet answered. */
  calls: number;
  /** The latest event was not a run's last one. */
  streaming: boolean;
  /** A signed-out member's run is still stopping; its events are not shown. */
  draining: boolean;
}

const initial_run_state: RunState = { runRequest: null, calls: 0, streaming: false, draining: false };

export const run_store = create_store<RunState>(initial_run_state);

export const is_active = (s: RunState) => s.calls > 0 || s.streaming;

export function run_active(): boolean {
  return is_active(run_store.get());
}

export const useRunActive = () => useStore(run_store, is_active);
export const useRunRequest = () => useStore(run_store, (s) => s.runRequest);

/** A stopped run's events are shown again once it is over. */
function settle_draining(): void {
  if (run_store.get().draining && !run_active()) run_store.set({ draining: false });
}

type Listener = (progress: Progress) => void;
const listeners = new Set<Listener>();
let listening: Promise<unknown> | null = null;

/**
 * What reached the page before any bar followed the runs: only a page that
 * started while a run was under way, or just after one ended with no page to
 * see it, is told of a run this early (the shell hands it the latest event as
 * it subscribes). The first bar shows it, as the page before it would have.
 */
let before_any_bar: Progress | null = null;
let bar_followed = false;

/**
 * What the page has heard of runs: one more for every run it sends and every
 * event. The stored run is offered for resuming only while the page hears
 * nothing of a run: a run that starts is the one the record names from then
 * on, and events tell of the run the record names, under way or ended.
 */
let run_news = 0;
const news_listeners = new Set<() => void>();

function heard_of_a_run(): void {
  run_news += 1;
  for (const listener of [...news_listeners]) listener();
}

export const run_news_count = () => run_news;

/** Calls `listener` each time the page hears of a run (a run sent, an event). */
export function on_run_news(listener: () => void): () => void {
  news_listeners.add(listener);
  return () => {
    news_listeners.delete(listener);
  };
}

function deliver(progress: Progress): void {
  run_store.set({ streaming: progress?.done !== true });
  heard_of_a_run();
  if (run_store.get().draining) {
    settle_draining();
    return;
  }
  if (!bar_followed && listeners.size === 0) before_any_bar = progress;
  for (const listener of [...listeners]) listener(progress);
}

/** Subscribes to the progress event once for the page; a failed subscription is tried again on next use. */
function ensure_listening(): void {
  if (listening) return;
  listening = backend.onDownloadProgress(deliver).catch(() => {
    listening = null;
  });
}

/**
 * Follows the runs from the page's start. A page that starts while a run is
 * under way (the window's page came back after its web process ended) is
 * handed that run's latest event by the shell as soon as it subscribes, so it
 * counts the run as active before anything else can start or offer one.
 */
export function follow_runs(): void {
  ensure_listening();
}

/**
 * A run under way that this page did not send (the page before it did): its
 * request, as the back end keeps it for resuming, becomes the run on display,
 * so Pause and Resume act on it. True when it was taken so; the stored run is
 * then the run under way and is not offered for resuming.
 */
export function adopt_run_request(req: DownloadRequest): boolean {
  const s = run_store.get();
  // A run still stopping for a member who signed out is not this member's run.
  if (!is_active(s) || s.draining || s.runRequest !== null) return false;
  run_store.set({ runRequest: req });
  return true;
}

/** Hands every progress event of the current member's runs to `listener`. */
export function on_progress(listener: Listener): () => void {
  ensure_listening();
  listeners.add(listener);
  if (!bar_followed) {
    bar_followed = true;
    const early = before_any_bar;
    before_any_bar = null;
    if (early) listener(early);
  }
  return () => {
    listeners.delete(listener);
  };
}

/**
 * Sends a run. The answer (null once the run is over) or failure reaches the
 * caller only while the member who sent it is still signed in.
 */
export function send_run(req: DownloadRequest): Promise<null> {
  ensure_listening();
  run_store.set((s) => ({ runRequest: req, calls: s.calls + 1 }));
  heard_of_a_run();
  const call = backend.downloadAlbums(req).finally(() => {
    run_store.set((s) => ({ calls: Math.max(0, s.calls - 1) }));
    settle_draining();
  });
  return in_session(() => call);
}

/**
 * Before a sign-out: a run under way is cancelled, so it does not go on with
 * the signed-out member's tokens. Null when no run is under way, so a sign-out
 * without one goes straight on. A failure does not stop the sign-out.
 */
export function cancel_run_for_sign_out(): Promise<void> | null {
  if (!run_active()) return null;
  return session_backend.cancelDownload().then(
    () => {},
    () => {},
  );
}

/** Part of the sign-out reset: the next member sees nothing of this run. */
export function run_sign_out_reset(): void {
  before_any_bar = null;
  run_store.set({ runRequest: null, draining: run_active() });
}
