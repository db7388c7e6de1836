import { describe, expect, it } from "vitest";
import { justify_rows, keep_ratios, learn_ratio, placeholder_ratios, tile_thumbnail } from "../../src/screens/main/layout";

const entries = (ratios: readonly number[]) => ratios.map((ar) => ({ ar }));
const sizes = (rows: { width: number; height: number }[][]) =>
  rows.map((row) => row.map((t) => `${t.width}x${t.height}`).join(" "));

describe("justify_rows", () => {
  // ratios, width, target height, gap, rows as "WxH" per tile
  const cases: [string, number[], number, number, number, string[]][] = [
    [
      "seven albums of the assumed ratio: two full rows, the last at the target height",
      Array(7).fill(1.45),
      1100,
      258,
      10,
      ["360x248 360x248 360x248", "360x248 360x248 360x248", "374x258"],
    ],
    [
      "nine photos: halves round up, so a closed row can be wider than the width",
      Array(9).fill(1.5),
      1100,
      232,
      10,
      ["268x178 268x178 268x178 268x178", "268x178 268x178 268x178 268x178", "348x232"],
    ],
    [
      "the default placeholder gallery",
      placeholder_ratios.slice(0, 10),
      1100,
      258,
      10,
      ["297x198 258x198 198x198 317x198", "253x211 306x211 194x211 317x211", "348x258 297x258"],
    ],
    ["a wide photo alone fills its row, the next starts a new one", [6, 1.5], 1100, 232, 10, ["1100x183", "348x232"]],
    ["a narrow gallery puts each photo in a row of its own", [1.5, 1.5, 1.5], 300, 232, 10, ["300x200", "300x200", "300x200"]],
    ["a row that reaches the width exactly is closed there", [2, 3, 1], 510, 100, 10, ["200x100 300x100", "100x100"]],
    ["one pixel more and the row takes the next entry", [2, 3, 1], 511, 100, 10, ["164x82 246x82 82x82"]],
    ["no entries, no rows", [], 1100, 258, 10, []],
  ];
  it.each(cases)("%s", (_name, ratios, width, height, gap, expected) => {
    expect(sizes(justify_rows(entries(ratios), width, height, gap))).toEqual(expected);
  });

  it("keeps each entry's own fields on its tile, in order", () => {
    const rows = justify_rows([{ ar: 1, id: "a" }, { ar: 1, id: "b" }], 100, 50, 0);
    expect(rows.flat().map((t) => t.id)).toEqual(["a", "b"]);
  });
});

describe("learning an image's ratio", () => {
  const recorded = new Map([["x", 1.5]]);
  // recorded ratios, natural width, natural height, ratio afterwards (undefined: none), map replaced
  const cases: [string, Map<string, number>, number, number, number | undefined, boolean][] = [
    ["a first load replaces the assumed ratio", new Map(), 300, 200, 1.5, true],
    ["a reload within 0.01 changes nothing", recorded, 301, 200, 1.5, false],
    ["a reload 0.01 or more away is taken", recorded, 304, 200, 1.52, true],
    ["a smaller ratio far enough away is taken", recorded, 296, 200, 1.48, true],
    ["a zero width is ignored", recorded, 0, 200, 1.5, false],
    ["a zero height is ignored", new Map(), 300, 0, undefined, false],
    ["a first ratio below 0.01 is not recorded", new Map(), 1, 200, undefined, false],
  ];
  it.each(cases)("%s", (_name, before, w, h, after, replaced) => {
    const next = learn_ratio(before, "x", w, h);
    expect(next.get("x")).toBe(after);
    expect(next !== before).toBe(replaced);
    expect(before.get("x")).toBe(recorded === before ? 1.5 : undefined);
  });

  it("drops the ratios of ids no longer shown and keeps the rest", () => {
    const ratios = new Map([
      ["a", 1],
      ["b", 2],
    ]);
    expect([...keep_ratios(ratios, new Set(["b", "c"]))]).toEqual([["b", 2]]);
    expect(keep_ratios(ratios, new Set(["a", "b"]))).toBe(ratios);
  });
});

describe("tile_thumbnail", () => {
  const base = "https://live.staticflickr.com/65535/5210_ab12";
  const cases: [string | null | undefined, string | null][] = [
    [`${base}_q.jpg`, `${base}_n.jpg`],
    [`${base}_Q.JPG`, `${base}_n.JPG`],
    [`${base}_s.jpeg`, `${base}_n.jpeg`],
    [`${base}_b.Png`, `${base}_n.Png`],
    [`${base}_z.gif`, `${base}_n.gif`],
    [`${base}_n.jpg`, `${base}_n.jpg`],
    [`${base}_o.jpg`, `${base}_o.jpg`],
    [`${base}_q.webp`, `${base}_q.webp`],
    [`${base}_q.jpg?zz=1`, `${base}_q.jpg?zz=1`],
    [`${base}q.jpg`, `${base}q.jpg`],
    [`${base}_qq.jpg`, `${base}_qq.jpg`],
    ["", null],
    [null, null],
    [undefined, null],
  ];
  it.each(cases)("%s gives %s", (url, expected) => {
    expect(tile_thumbnail(url)).toBe(expected);
  });
});
