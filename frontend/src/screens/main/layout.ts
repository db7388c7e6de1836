// The gallery's row layout and the image address rewrite of search hits. Pure,
// so the gallery and its loading placeholder lay out the same way.

/** Anything with a width-to-height ratio. */
export interface RatioEntry {
  ar: number;
}

export type LaidOut<T> = T & { width: number; height: number };

/** Halves round up; every width here is positive, so Math.round is enough. */
const round = (x: number) => Math.round(x);

/**
 * The row that starts at place `from` of `count` entries: it takes entries
 * until it reaches `width` at the target height, and is then scaled down to
 * fit. Gives the place after its last entry and its height before rounding;
 * a row that runs out of entries keeps the target height.
 */
function row_span(
  ar_at: (place: number) => number,
  count: number,
  from: number,
  width: number,
  target_height: number,
  gap: number,
): { end: number; height: number } {
  let sum = 0;
  for (let place = from; place < count; place++) {
    sum += ar_at(place);
    const gaps = gap * (place - from);
    if (sum * target_height + gaps >= width) return { end: place + 1, height: (width - gaps) / sum };
  }
  return { end: count, height: target_height };
}

/**
 * Justified rows: entries fill a row until it reaches `width` at the target
 * height, then the row is scaled down to fit. The last, unfilled row keeps the
 * target height and stays left-aligned. Tile widths are rounded each on its
 * own, so a closed row may be a pixel or two off `width`.
 */
export function justify_rows<T extends RatioEntry>(
  entries: readonly T[],
  width: number,
  target_height: number,
  gap: number,
): LaidOut<T>[][] {
  const rows: LaidOut<T>[][] = [];
  const ar_at = (place: number) => entries[place].ar;
  for (let from = 0; from < entries.length;) {
    const { end, height: h } = row_span(ar_at, entries.length, from, width, target_height, gap);
    rows.push(entries.slice(from, end).map((e) => ({ ...e, width: round(e.ar * h), height: round(h) })));
    from = end;
  }
  return rows;
}

const thumbnail_ending = /_[sqtmnwzcb]\.(jpg|jpeg|png|gif)$/i;

/**
 * A search hit's square thumbnail asks Flickr for the larger "n" size of the
 * same photo instead, which has the photo's own proportions.
 */
export function tile_thumbnail(url: string | null | undefined): string | null {
  if (!url) return null;
  return url.replace(thumbnail_ending, (_whole, ext: string) => `_n.${ext}`);
}

export type ItemKind = "album" | "photo";

export const assumed_ratios: Record<ItemKind, number> = { album: 1.45, photo: 1.5 };

export const row_heights: Record<ItemKind, number> = { album: 258, photo: 232 };

export const tile_gap = 10;

export const placeholder_ratios = [1.5, 1.3, 1, 1.6, 1.2, 1.45, 0.92, 1.5, 1.35, 1.15, 1.4, 1.25] as const;

/** Ratios learnt from loaded images, by item id. */
export type Ratios = ReadonlyMap<string, number>;

/**
 * Records in `ratios` the ratios of images that have loaded, as [id, natural
 * width, natural height]; true when one changed. A zero size, or a ratio within
 * 0.01 of what is recorded, changes nothing, so the gallery is not laid out
 * again for a reload of the same images. The gallery keeps one map and records
 * a frame's loads in it: a copy per load or per frame, with thousands of
 * covers, is garbage the page then stops to collect while it scrolls.
 */
export function record_ratios(
  ratios: Map<string, number>,
  loads: readonly (readonly [string, number, number])[],
): boolean {
  let changed = false;
  for (const [id, natural_width, natural_height] of loads) {
    if (!natural_width || !natural_height) continue;
    const r = natural_width / natural_height;
    if (Math.abs(r - (ratios.get(id) ?? 0)) < 0.01) continue;
    ratios.set(id, r);
    changed = true;
  }
  return changed;
}

/** Drops the ratios of ids that are no longer shown; the same map when none go. */
export function keep_ratios(ratios: Ratios, ids: ReadonlySet<string>): Ratios {
  let next: Map<string, number> | null = null;
  for (const id of ratios.keys()) {
    if (!ids.has(id)) {
      next ??= new Map(ratios);
      next.delete(id);
    }
  }
  return next ?? ratios;
}

/** One row of a gallery laid out by item place: tiles carry the place in the list, not the item. */
export interface PlacedRow {
  /** The place of the row's first item in the list. */
  start: number;
  tiles: LaidOut<{ index: number; ar: number }>[];
  /** The row's height; every tile of a row has it. */
  height: number;
  /** Distance from the gallery's top to the row's top. */
  top: number;
}

/** A gallery's rows for one list of ratios at one width, with the total height the rows take. */
export interface GalleryLayout {
  ratios: readonly number[];
  width: number;
  target_height: number;
  gap: number;
  rows: PlacedRow[];
  /** Every row with the gap below it, as the rows take it on the page. */
  height: number;
}

/**
 * `justify_rows` of the ratios, reusing the rows of `previous` that come before
 * the first ratio that changed. Rows are greedy from their first entry, so a
 * row that ends before the first change comes out the same; the row that holds
 * the change is laid out again from its start, and so are the rows after it
 * until one starts where a previous row started, past the last change: from
 * there on the previous rows come out the same too, only moved up or down.
 * An image that loads in view thus costs a few rows, not the rest of the list.
 */
export function relayout(
  previous: GalleryLayout | null,
  ratios: readonly number[],
  width: number,
  target_height: number,
  gap: number,
): GalleryLayout {
  let kept = 0;
  // Past this place (and for a list of the same length) a previous row that starts where a new one does is reused.
  let last_change = Infinity;
  if (
    previous !== null &&
    previous.width === width &&
    previous.target_height === target_height &&
    previous.gap === gap
  ) {
    const old = previous.ratios;
    const common = Math.min(old.length, ratios.length);
    let first = 0;
    while (first < common && old[first] === ratios[first]) first++;
    if (first === common && old.length === ratios.length) return previous;
    if (old.length === ratios.length) {
      last_change = ratios.length - 1;
      while (last_change > first && old[last_change] === ratios[last_change]) last_change--;
    }
    // The last row that starts at or before the first change is laid out again from its start.
    const rows = previous.rows;
    let lo = 0;
    let hi = rows.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (rows[mid].start <= first) lo = mid + 1;
      else hi = mid;
    }
    kept = Math.max(0, lo - 1);
  }
  const old_rows = previous?.rows ?? [];
  const rows = kept > 0 ? old_rows.slice(0, kept) : [];
  const start = kept > 0 ? rows[kept - 1].start + rows[kept - 1].tiles.length : 0;
  let top = kept > 0 ? rows[kept - 1].top + rows[kept - 1].height + gap : 0;
  const ar_at = (place: number) => ratios[place];
  let old_at = kept;
  for (let from = start; from < ratios.length;) {
    if (from > last_change) {
      while (old_at < old_rows.length && old_rows[old_at].start < from) old_at++;
      if (old_at < old_rows.length && old_rows[old_at].start === from) {
        const shift = top - old_rows[old_at].top;
        for (const row of old_rows.slice(old_at)) rows.push(shift === 0 ? row : { ...row, top: row.top + shift });
        const end = rows[rows.length - 1];
        return { ratios, width, target_height, gap, rows, height: end.top + end.height + gap };
      }
    }
    const { end, height: h } = row_span(ar_at, ratios.length, from, width, target_height, gap);
    const tiles = [];
    for (let index = from; index < end; index++) {
      tiles.push({ index, ar: ratios[index], width: round(ratios[index] * h), height: round(h) });
    }
    rows.push({ start: from, tiles, height: round(h), top });
    top += round(h) + gap;
    from = end;
  }
  return { ratios, width, target_height, gap, rows, height: top };
}

/**
 * The places of the first and the last row (inclusive) that reach into the band
 * from `from` to `to`, in the gallery's own coordinates; [0, -1] when none do.
 */
export function rows_in_band(rows: readonly PlacedRow[], from: number, to: number): [number, number] {
  let lo = 0;
  let hi = rows.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (rows[mid].top + rows[mid].height <= from) lo = mid + 1;
    else hi = mid;
  }
  let last = lo - 1;
  while (last + 1 < rows.length && rows[last + 1].top < to) last++;
  return lo > last ? [0, -1] : [lo, last];
}
