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
  let row: T[] = [];
  let sum = 0;
  for (const entry of entries) {
    row.push(entry);
    sum += entry.ar;
    const gaps = gap * (row.length - 1);
    if (sum * target_height + gaps >= width) {
      const h = (width - gaps) / sum;
      rows.push(row.map((e) => ({ ...e, width: round(e.ar * h), height: round(h) })));
      row = [];
      sum = 0;
    }
  }
  if (row.length > 0) {
    rows.push(row.map((e) => ({ ...e, width: round(e.ar * target_height), height: round(target_height) })));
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
 * Records the ratio of an image that has loaded. Returns the same map when
 * nothing changes (a zero size, or within 0.01 of what is recorded), so the
 * gallery is not laid out again for a reload of the same image.
 */
export function learn_ratio(ratios: Ratios, id: string, natural_width: number, natural_height: number): Ratios {
  if (!natural_width || !natural_height) return ratios;
  const r = natural_width / natural_height;
  if (Math.abs(r - (ratios.get(id) ?? 0)) < 0.01) return ratios;
  const next = new Map(ratios);
  next.set(id, r);
  return next;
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
