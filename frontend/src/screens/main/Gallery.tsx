// The justified gallery of album covers or search hits. Tiles keep their
// images' proportions as the images arrive; a click selects or deselects.
//
// A member may have thousands of albums, and "Load more" grows a search the
// same way, so only the rows in and near the view are built: every row's
// height is known from the layout, so the gallery keeps its full height (the
// scroll bar stays true) and builds the rows of the view plus a margin, adding
// and dropping rows as the view scrolls or changes size.

import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { use_texts } from "../../i18n";
import type { GalleryItem } from "./galleryItems";
import {
  assumed_ratios,
  keep_ratios,
  record_ratios,
  relayout,
  row_heights,
  rows_in_band,
  tile_gap,
  type GalleryLayout,
  type PlacedRow,
} from "./layout";
import { Tile } from "./Tile";
import { useMeasuredWidth } from "./useMeasuredWidth";

export interface GalleryProps {
  items: GalleryItem[];
  selected: Set<string>;
  onToggle: (id: string) => void;
  emptyHint: string;
}

/** The part of the gallery in view, in the gallery's own coordinates. */
interface ViewBand {
  top: number;
  height: number;
}

/** The element that scrolls the gallery: the nearest ancestor that scrolls vertically. */
function scroller_of(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p !== null; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === "auto" || overflow === "scroll") return p;
  }
  return null;
}

function view_band(gallery: HTMLElement, scroller: HTMLElement | null): ViewBand {
  const viewport = scroller?.clientHeight || window.innerHeight;
  const box = scroller?.getBoundingClientRect().top ?? 0;
  return { top: box - gallery.getBoundingClientRect().top, height: viewport };
}

/** The covers asked for in one frame at most. */
export const covers_per_frame = 3;

/** How far a row is from a line across the gallery. */
function distance(row: PlacedRow, y: number): number {
  return Math.abs(row.top + row.height / 2 - y);
}

/** Rows built beyond the view, each way, in views: scrolling a view at a time still finds them drawn. */
const margin_views = 1;

function shown_rows(layout: GalleryLayout, band: ViewBand): [number, number] {
  const margin = band.height * margin_views;
  return rows_in_band(layout.rows, band.top - margin, band.top + band.height + margin);
}

export function Gallery({ items, selected, onToggle, emptyHint }: GalleryProps) {
  const [ref, width] = useMeasuredWidth<HTMLDivElement>();
  const texts = use_texts();
  // Ratios learnt from the images, by item id, in one map the gallery keeps:
  // each frame's loads are recorded in it and counted, and the count lays the
  // rows out again.
  const ratios = useRef<Map<string, number>>(new Map());
  const [learnt, count_learnt] = useReducer((n: number) => n + 1, 0);
  const [shownItems, setShownItems] = useState(items);

  // Every tile's image stays referenced while its item is listed, though the
  // tile is dropped, as in a gallery built whole: a tile built again shows its
  // cover at once, and the page never lets go of the hundreds of covers a fast
  // scroll passes (many still loading), which the web view then stops to
  // collect, hundreds of milliseconds at a time.
  const images = useRef<Map<string, HTMLImageElement>>(new Map());
  const keepImage = useCallback((id: string, img: HTMLImageElement) => void images.current.set(id, img), []);

  // The ids whose images have been asked for (see `ask_for_covers`).
  const asked = useRef<Set<string>>(new Set());

  // A new list keeps what was learnt, and the images, for the ids still in it.
  if (shownItems !== items) {
    setShownItems(items);
    const ids = new Set(items.map((i) => i.id));
    const kept = keep_ratios(ratios.current, ids);
    if (kept !== ratios.current) ratios.current = new Map(kept);
    for (const id of images.current.keys()) if (!ids.has(id)) images.current.delete(id);
    for (const id of asked.current) if (!ids.has(id)) asked.current.delete(id);
  }

  // Images report their sizes as they arrive, often many in one frame; they
  // are learnt together once per frame, so the rows are laid out once for them.
  // A frame whose loads change nothing (the same images again) draws nothing.
  const pending = useRef<[string, number, number][]>([]);
  const frame = useRef<number | null>(null);
  const onImageSize = useCallback((id: string, w: number, h: number) => {
    pending.current.push([id, w, h]);
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const loads = pending.current;
      pending.current = [];
      if (record_ratios(ratios.current, loads)) count_learnt();
    });
  }, []);
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  // The rows before the first item whose ratio changed are kept as they were.
  const last_layout = useRef<GalleryLayout | null>(null);
  const layout = useMemo(() => {
    if (width === null) return null;
    const height = row_heights[items[0]?.kind ?? "album"];
    const known = ratios.current;
    const ars = items.map((item) => known.get(item.id) ?? assumed_ratios[item.kind]);
    return relayout(last_layout.current, ars, width, height, tile_gap);
    // `learnt` counts the changes to the map, which is the same map.
  }, [items, learnt, width]);
  last_layout.current = layout;

  // Until the view is measured, the gallery's top is taken to be at the top of the window.
  const band = useRef<ViewBand>({ top: 0, height: typeof window === "undefined" ? 800 : window.innerHeight });
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const range = layout === null ? ([0, -1] as [number, number]) : shown_rows(layout, band.current);

  // Follows the view: a scroll or a change of the view's size redraws only
  // when other rows come into or out of the margin, and before the frame is
  // painted, so a row never shows up a frame late.
  const drawn = useRef(range);
  drawn.current = range;
  const scroller_ref = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const gallery = ref.current;
    if (!gallery) return;
    const scroller = scroller_of(gallery);
    scroller_ref.current = scroller;
    const follow = (now: boolean) => {
      band.current = view_band(gallery, scroller);
      const current = last_layout.current;
      if (current === null) return;
      const [first, last] = shown_rows(current, band.current);
      if (first === drawn.current[0] && last === drawn.current[1]) return;
      if (now) flushSync(redraw);
      else redraw();
    };
    follow(false);
    const target: HTMLElement | Window = scroller ?? window;
    const on_scroll = () => follow(true);
    target.addEventListener("scroll", on_scroll, { passive: true });
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver !== "undefined") {
      observer = new ResizeObserver(() => follow(true));
      if (scroller) observer.observe(scroller);
    }
    return () => {
      target.removeEventListener("scroll", on_scroll);
      observer?.disconnect();
    };
  }, [ref]);

  // A new layout moves rows (a list appended, ratios learnt): the view is
  // checked against it before it is painted.
  useLayoutEffect(() => {
    const gallery = ref.current;
    if (!gallery || layout === null) return;
    band.current = view_band(gallery, scroller_ref.current);
    const [first, last] = shown_rows(layout, band.current);
    if (first !== drawn.current[0] || last !== drawn.current[1]) redraw();
  }, [layout, ref]);

  // Tiles fade in when they join the gallery. Rows are built as they come
  // near the view, so a tile built later takes its fade up where it would be
  // had it been built with the others: those reached by scrolling are mostly
  // past it and show at once, as they would in a gallery built whole.
  const arrivals = useRef<number[]>([]);
  const joined = arrivals.current;
  if (joined.length > items.length) joined.length = items.length;
  if (joined.length < items.length) {
    const now = performance.now();
    while (joined.length < items.length) joined.push(now);
  }

  // Covers are asked for at most `covers_per_frame` a frame, those nearest
  // the middle of the view first. Every image that comes in takes the page's
  // own thread a millisecond or more to take in, whatever the page does with
  // it, so a view flown through (the scroll bar dragged down thousands of
  // albums) would ask for a dozen a frame and stutter. This way the tiles it
  // only passes keep their grey and their covers are not fetched; any pace a
  // member can look at asks for fewer than the limit, so nothing waits then.
  const spent = useRef(0);
  const waiting = useRef(false);
  const frame_ends = useRef<number | null>(null);
  const [, ask_again] = useReducer((n: number) => n + 1, 0);
  const ask_for_covers = (placed: PlacedRow[]) => {
    const middle = band.current.top + band.current.height / 2;
    const by_nearness = placed.slice().sort((a, b) => distance(a, middle) - distance(b, middle));
    waiting.current = false;
    for (const row of by_nearness) {
      for (const tile of row.tiles) {
        const item = items[tile.index];
        if (asked.current.has(item.id)) continue;
        if (!item.src) asked.current.add(item.id);
        else if (spent.current < covers_per_frame) {
          asked.current.add(item.id);
          spent.current++;
        } else waiting.current = true;
      }
    }
    if (spent.current > 0 && frame_ends.current === null) {
      frame_ends.current = requestAnimationFrame(() => {
        frame_ends.current = null;
        spent.current = 0;
        if (waiting.current) ask_again();
      });
    }
  };
  useEffect(
    () => () => {
      if (frame_ends.current !== null) cancelAnimationFrame(frame_ends.current);
    },
    [],
  );

  if (items.length === 0) {
    return (
      <div className="gallery" ref={ref}>
        <div className="gallery-empty">{emptyHint}</div>
      </div>
    );
  }
  const [first, last] = range;
  const rows = layout === null ? [] : layout.rows.slice(first, last + 1);
  const style = layout === null ? undefined : { height: layout.height, paddingTop: rows[0]?.top ?? 0 };
  ask_for_covers(rows);
  return (
    <div className="gallery" ref={ref} style={style}>
      {rows.map((row, i) => (
        // A row keeps its element while its place holds, whatever it starts
        // with: learnt ratios move only the tiles that change rows.
        <div className="g-row" key={first + i}>
          {row.tiles.map((tile) => {
            const item = items[tile.index];
            return (
              <Tile
                // Search pages can repeat a photo, so the place in the list is the key.
                key={tile.index}
                item={item}
                width={tile.width}
                height={tile.height}
                selected={selected.has(item.id)}
                joined={joined[tile.index]}
                asked={asked.current.has(item.id)}
                texts={texts}
                onToggle={onToggle}
                onImageSize={onImageSize}
                keepImage={keepImage}
              />
            );
          })}
        </div>
      ))}
    </div>
  );
}
