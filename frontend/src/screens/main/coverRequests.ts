// Covers are asked for at most `covers_per_frame` a frame, those nearest the
// middle of the view first. Every image that comes in takes the page's own
// thread a millisecond or more to take in, whatever the page does with it, so
// a view flown through (the scroll bar dragged down thousands of albums) would
// ask for a dozen a frame and stutter. This way the tiles it only passes keep
// their grey and their covers are not fetched; any pace a member can look at
// asks for fewer than the limit, so nothing waits then.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { GalleryItem } from "./galleryItems";
import type { PlacedRow } from "./layout";
import type { ViewBand } from "./viewBand";

/** The covers asked for in one frame at most. */
export const covers_per_frame = 3;

/** How far a row is from a line across the gallery. */
function distance(row: PlacedRow, y: number): number {
  return Math.abs(row.top + row.height / 2 - y);
}

/**
 * The covers a gallery has asked for, and this frame's share. Each cover asked
 * for gets the next number, so "asked as of n" (what a render shows) stays the
 * same however often the render runs, and asking more never copies the set.
 */
export class CoverRequests {
  private order = new Map<string, number>();
  /** The covers asked for so far, which numbers the next. */
  count = 0;
  /** The covers asked for in the frame now running. */
  spent = 0;
  /** Whether covers in the rows were left for a later frame. */
  waiting = false;

  /** Whether the cover of `id` had been asked for when `count` was `as_of`. */
  asked(id: string, as_of: number): boolean {
    const n = this.order.get(id);
    return n !== undefined && n < as_of;
  }

  /**
   * Asks for the covers of the rows' items not asked for yet, the rows nearest
   * `middle` first, as far as this frame's share goes.
   */
  ask(rows: readonly PlacedRow[], items: readonly GalleryItem[], middle: number): void {
    const by_nearness = rows.slice().sort((a, b) => distance(a, middle) - distance(b, middle));
    this.waiting = false;
    for (const row of by_nearness) {
      for (const tile of row.tiles) {
        const item = items[tile.index];
        if (!item.src || this.order.has(item.id)) continue;
        if (this.spent < covers_per_frame) {
          this.order.set(item.id, this.count++);
          this.spent++;
        } else this.waiting = true;
      }
    }
  }

  /** Forgets the ids that are no longer listed: one listed again is asked for again. */
  keep(ids: ReadonlySet<string>): void {
    for (const id of this.order.keys()) if (!ids.has(id)) this.order.delete(id);
  }
}

/**
 * Asks for the covers of the built `rows` of `items`, nearest the middle of
 * `view` first, after every render that builds other rows and at the end of
 * every frame that left some waiting. Gives whether an item's cover has been
 * asked for; until then its tile shows its grey.
 */
export function useCoverRequests(
  items: readonly GalleryItem[],
  rows: readonly PlacedRow[],
  view: RefObject<ViewBand>,
): (id: string) => boolean {
  const [requests] = useState(() => new CoverRequests());
  const [as_of, set_as_of] = useState(0);
  const built = useRef({ items, rows });
  const frame_end = useRef<number | null>(null);

  const ask = useCallback(() => {
    const ask_now = () => {
      const { items, rows } = built.current;
      const before = requests.count;
      requests.ask(rows, items, view.current.top + view.current.height / 2);
      if (requests.count !== before) set_as_of(requests.count);
      if (requests.spent > 0 && frame_end.current === null) {
        frame_end.current = requestAnimationFrame(() => {
          frame_end.current = null;
          requests.spent = 0;
          if (requests.waiting) ask_now();
        });
      }
    };
    ask_now();
  }, [requests, view]);

  // Declared before the asking, so that an unmount and a mount again (as
  // React's strict mode does) end the frame here and the asking starts it anew.
  useLayoutEffect(
    () => () => {
      if (frame_end.current !== null) cancelAnimationFrame(frame_end.current);
      frame_end.current = null;
    },
    [],
  );
  useLayoutEffect(() => {
    built.current = { items, rows };
    ask();
  }, [items, rows, ask]);
  useEffect(() => requests.keep(new Set(items.map((i) => i.id))), [items, requests]);

  return useCallback((id: string) => requests.asked(id, as_of), [requests, as_of]);
}
