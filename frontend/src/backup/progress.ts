// What the backup bar shows of a run: its face, its percentage, the wording of
// its failure reasons and the name of the system's file manager.

import type { Texts } from "../i18n";
import type { FailReason, Progress } from "../types";

export type Face = "idle" | "running" | "paused" | "finished";

/**
 * A run the member paused stays paused whatever arrives; a run that was
 * cancelled (its last event says so) leaves the bar idle.
 */
export function choose_face(progress: Progress | null, paused: boolean): Face {
  if (paused) return "paused";
  if (!progress) return "idle";
  if (!progress.done) return "running";
  return progress.cancelled ? "idle" : "finished";
}

/** Still preparing the first items: nothing has finished yet. */
export function preparing_phase(progress: Progress, paused: boolean): boolean {
  return !paused && progress.preparing === true && progress.completed === 0;
}

/**
 * The share of finished items as a whole per cent, halves upward. Worked in
 * integers: 23 / 40 * 100 is 57.49999… in floating point and would round down.
 */
export function percent(completed: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.floor((completed * 200 + total) / (2 * total));
}

export function reason_wording(reason: string, t: Texts): string {
  if (reason.includes("rate_limited") || reason.includes("rate limited")) return t.download.reasonRateLimited;
  if (reason.includes("no downloadable size")) return t.download.reasonNoSize;
  if (reason.includes("network error")) return t.download.reasonNetwork(reason.replace("network error: ", ""));
  return reason;
}

/** "3 × reason · 1 × reason": counts as plain digits, in the order the run gave them. */
export function reasons_line(reasons: readonly FailReason[], t: Texts): string {
  return reasons.map((r) => `${String(r.count)} \u00D7 ${reason_wording(r.reason, t)}`).join(" \u00B7 ");
}

/** The file manager as its system names it; the names are never translated. */
export function file_manager_name(user_agent: string): string {
  if (user_agent.includes("Mac")) return "Finder";
  if (user_agent.includes("Windows")) return "File Explorer";
  return "Files";
}
