import { describe, expect, it } from "vitest";
import {
  choose_face,
  file_manager_name,
  percent,
  preparing_phase,
  reason_wording,
  reasons_line,
  type Face,
} from "../../src/backup/progress";
import { texts_for } from "../../src/i18n";
import type { Progress } from "../../src/types";

const en = texts_for("en");
const de = texts_for("de");

function progress(change: Partial<Progress>): Progress {
  return {
    completed: 0,
    total: 4,
    done: false,
    error: null,
    blocked: 0,
    cancelled: false,
    preparing: false,
    prepared: 0,
    ...change,
  };
}

describe("the bar's face", () => {
  const cases: [string, Progress | null, boolean, Face][] = [
    ["no run", null, false, "idle"],
    ["a run going", progress({}), false, "running"],
    ["paused, the run still going", progress({}), true, "paused"],
    ["paused, the stopped run's last event", progress({ done: true, cancelled: true }), true, "paused"],
    ["paused, the run ended by itself", progress({ done: true }), true, "paused"],
    ["paused before any record", null, true, "paused"],
    ["ended", progress({ done: true }), false, "finished"],
    ["ended with an error", progress({ done: true, error: "1 file(s) failed" }), false, "finished"],
    ["cancelled run's last event", progress({ done: true, cancelled: true }), false, "idle"],
  ];
  it.each(cases)("%s: %s", (_name, p, paused, expected) => {
    expect(choose_face(p, paused)).toBe(expected);
  });

  const phases: [Partial<Progress>, boolean, boolean][] = [
    [{ preparing: true, completed: 0 }, false, true],
    [{ preparing: true, completed: 1 }, false, false],
    [{ preparing: false, completed: 0 }, false, false],
    [{ preparing: true, completed: 0 }, true, false],
  ];
  it.each(phases)("preparing phase of %j, paused %s: %s", (change, paused, expected) => {
    expect(preparing_phase(progress(change), paused)).toBe(expected);
  });
});

describe("percent", () => {
  const cases: [number, number, number][] = [
    [23, 40, 58],
    [1, 8, 13],
    [0, 0, 0],
    [5, 0, 0],
    [0, 7, 0],
    [1, 3, 33],
    [2, 3, 67],
    [1, 200, 1],
    [1, 201, 0],
    [7, 7, 100],
    [999_999, 1_000_000, 100],
    [1_234_567, 2_469_134, 50],
  ];
  it.each(cases)("%d of %d gives %d", (completed, total, expected) => {
    expect(percent(completed, total)).toBe(expected);
  });
});

describe("reason_wording", () => {
  const cases: [string, string][] = [
    ["rate limited by Flickr; gave up after retries", "Flickr rate-limited the requests — wait a minute and try again"],
    ["flickr error: rate_limited", "Flickr rate-limited the requests — wait a minute and try again"],
    ["Rate Limited", "Rate Limited"],
    ["no downloadable size", "Flickr offers no downloadable size"],
    ["network error: connection reset", "network problem (connection reset)"],
    [
      "download failed: network error: timed out; network error: again",
      "network problem (download failed: timed out; network error: again)",
    ],
    ["network error", "network problem (network error)"],
    ["Network Error: reset", "Network Error: reset"],
    // The first matching rule wins.
    ["network error: rate limited", "Flickr rate-limited the requests — wait a minute and try again"],
    ["HTTP 404", "HTTP 404"],
  ];
  it.each(cases)("%j", (reason, expected) => {
    expect(reason_wording(reason, en)).toBe(expected);
  });

  it("takes the wording of the language it is given", () => {
    expect(reason_wording("network error: reset", de)).toBe("Netzwerkproblem (reset)");
  });
});

describe("the reasons line", () => {
  const cases: [string, Progress["fail_reasons"], string][] = [
    [
      "two reasons, in the order given",
      [
        { reason: "no downloadable size", count: 3 },
        { reason: "network error: connection reset", count: 1 },
      ],
      "3 × Flickr offers no downloadable size · 1 × network problem (connection reset)",
    ],
    ["counts as plain digits", [{ reason: "HTTP 500", count: 1234 }], "1234 × HTTP 500"],
    ["none", [], ""],
  ];
  it.each(cases)("%s", (_name, reasons, expected) => {
    expect(reasons_line(reasons ?? [], en)).toBe(expected);
  });

  it("writes counts without the language's group separator", () => {
    expect(reasons_line([{ reason: "no downloadable size", count: 12345 }], de)).toBe(
      "12345 × Flickr bietet keine herunterladbare Größe",
    );
  });
});

describe("the file manager's name", () => {
  const cases: [string, string][] = [
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)", "Finder"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/126.0", "File Explorer"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", "Files"],
    ["", "Files"],
  ];
  it.each(cases)("%s: %s", (ua, expected) => {
    expect(file_manager_name(ua)).toBe(expected);
  });

  it("enters every language's Reveal text unchanged", () => {
    expect(texts_for("en").download.revealIn("Files")).toBe("Reveal in Files");
    expect(texts_for("de").download.revealIn("File Explorer")).toBe("In File Explorer anzeigen");
    expect(texts_for("ja").download.revealIn("Finder")).toBe("Finder で表示");
  });
});
