import { describe, expect, it } from "vitest";
import {
  justify_rows,
  keep_ratios,
  placeholder_ratios,
  record_ratios,
  relayout,
  rows_in_band,
  tile_thumbnail,
} from "../../src/screens/main/layout";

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
    [
      "a narrow gallery puts each photo in a row of its own",
      [1.5, 1.5, 1.5],
      300,
      232,
      10,
      ["300x200", "300x200", "300x200"],
    ],
    ["a row that reaches the width exactly is closed there", [2, 3, 1], 510, 100, 10, ["200x100 300x100", "100x100"]],
    ["one pixel more and the row takes the next entry", [2, 3, 1], 511, 100, 10, ["164x82 246x82 82x82"]],
    ["no entries, no rows", [], 1100, 258, 10, []],
  ];
  it.each(cases)("%s", (_name, ratios, width, height, gap, expected) => {
    expect(sizes(justify_rows(entries(ratios), width, height, gap))).toEqual(expected);
  });

  it("keeps each entry's own fields on its tile, in order", () => {
    const rows = justify_rows(
      [
        { ar: 1, id: "a" },
        { ar: 1, id: "b" },
      ],
      100,
      50,
      0,
    );
    expect(rows.flat().map((t) => t.id)).toEqual(["a", "b"]);
  });
});

describe("relayout", () => {
  // A fixed sequence, so a failure can be replayed.
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const ratios_of = (n: number) => Array.from({ length: n }, () => 0.5 + random() * 2);
  const flat = (layout: ReturnType<typeof relayout>) =>
    layout.rows.map((row) => row.tiles.map((t) => `${t.index}:${t.width}x${t.height}`).join(" "));
  const full = (ratios: number[], width: number, height: number) =>
    justify_rows(
      ratios.map((ar, index) => ({ index, ar })),
      width,
      height,
      10,
    ).map((row) => row.map((t) => `${t.index}:${t.width}x${t.height}`).join(" "));

  it("comes out as the whole layout after ratios change, items are appended or dropped", () => {
    for (let round = 0; round < 200; round++) {
      const before = ratios_of(1 + Math.floor(random() * 60));
      const first = relayout(null, before, 1100, 258, 10);
      expect(flat(first)).toEqual(full(before, 1100, 258));
      const after = before.slice();
      const change = round % 3;
      if (change === 0) {
        // One to three changes: rows between and after them may be reused.
        for (let k = 1 + Math.floor(random() * 3); k > 0; k--) {
          after[Math.floor(random() * after.length)] = 0.5 + random() * 2;
        }
      } else if (change === 1) after.push(...ratios_of(1 + Math.floor(random() * 30)));
      else after.length = Math.floor(random() * after.length);
      const next = relayout(first, after, 1100, 258, 10);
      expect(flat(next)).toEqual(full(after, 1100, 258));
      // Each row starts below the one before it and the gap; the height ends below the last.
      let top = 0;
      for (const row of next.rows) {
        expect(row.top).toBe(top);
        top += row.height + 10;
      }
      expect(next.height).toBe(top);
    }
  });

  it("keeps the rows before the first changed ratio and lays out from the row that holds it", () => {
    const ratios = Array(30).fill(1.45); // rows of three at 1100 px
    const first = relayout(null, ratios, 1100, 258, 10);
    const changed = ratios.slice();
    changed[16] = 3;
    const next = relayout(first, changed, 1100, 258, 10);
    // Item 16 is in the sixth row (items 15 to 17): the five rows above are the same rows.
    expect(next.rows.slice(0, 5).every((row, i) => row === first.rows[i])).toBe(true);
    expect(next.rows[5]).not.toBe(first.rows[5]);
    expect(next.rows[5].start).toBe(15);
  });

  it("takes the rows past the change over, moved, once a row starts where one started", () => {
    const ratios = Array(30).fill(1.45);
    const first = relayout(null, ratios, 1100, 258, 10);
    const changed = ratios.slice();
    changed[16] = 1.6; // the sixth row stays items 15 to 17, a little lower
    const next = relayout(first, changed, 1100, 258, 10);
    expect(next.rows[5].height).toBeLessThan(first.rows[5].height);
    const shift = next.rows[5].height - first.rows[5].height;
    for (let i = 6; i < first.rows.length; i++) {
      expect(next.rows[i].tiles).toBe(first.rows[i].tiles);
      expect(next.rows[i].top).toBe(first.rows[i].top + shift);
    }
    expect(next.height).toBe(first.height + shift);
  });

  it("gives the same layout back when no ratio changed, and starts over at another width", () => {
    const ratios = ratios_of(40);
    const first = relayout(null, ratios, 1100, 258, 10);
    expect(relayout(first, ratios.slice(), 1100, 258, 10)).toBe(first);
    const wider = relayout(first, ratios, 1400, 258, 10);
    expect(flat(wider)).toEqual(full(ratios, 1400, 258));
    const photos = relayout(first, ratios, 1100, 232, 10);
    expect(flat(photos)).toEqual(full(ratios, 1100, 232));
  });
});

describe("rows_in_band", () => {
  // Four rows of 100 px, 10 px apart: tops 0, 110, 220, 330.
  const rows = relayout(null, Array(8).fill(1), 210, 100, 10).rows;
  const cases: [string, number, number, [number, number]][] = [
    ["the top of the gallery", 0, 50, [0, 0]],
    ["a band that starts in a gap takes the next row", 101, 150, [1, 1]],
    ["a band across rows", 50, 250, [0, 2]],
    ["a band reaching a row's top by one pixel", 0, 111, [0, 1]],
    ["a band ending at a row's top leaves it out", 0, 110, [0, 0]],
    ["a band above the gallery", -500, -10, [0, -1]],
    ["a band below the gallery", 500, 900, [0, -1]],
    ["a band around the whole gallery", -500, 900, [0, 3]],
  ];
  it("has the rows the cases take", () => {
    expect(rows.map((r) => [r.top, r.height])).toEqual([
      [0, 100],
      [110, 100],
      [220, 100],
      [330, 100],
    ]);
  });
  it.each(cases)("%s", (_name, from, to, expected) => {
    expect(rows_in_band(rows, from, to)).toEqual(expected);
  });
});

describe("learning an image's ratio", () => {
  const recorded = new Map([["x", 1.5]]);
  // recorded ratios, natural width, natural height, ratio afterwards (undefined: none), map changed
  const cases: [string, Map<string, number>, number, number, number | undefined, boolean][] = [
    ["a first load replaces the assumed ratio", new Map(), 300, 200, 1.5, true],
    ["a reload within 0.01 changes nothing", recorded, 301, 200, 1.5, false],
    ["a reload 0.01 or more away is taken", recorded, 304, 200, 1.52, true],
    ["a smaller ratio far enough away is taken", recorded, 296, 200, 1.48, true],
    ["a zero width is ignored", recorded, 0, 200, 1.5, false],
    ["a zero height is ignored", new Map(), 300, 0, undefined, false],
    ["a first ratio below 0.01 is not recorded", new Map(), 1, 200, undefined, false],
  ];
  it.each(cases)("%s", (_name, before, w, h, after, changed) => {
    const next = new Map(before);
    expect(record_ratios(next, [["x", w, h]])).toBe(changed);
    expect(next.get("x")).toBe(after);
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
