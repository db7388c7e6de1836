// The rows of the gallery that are in and near the view. Every row's height
// is known from the layout, so the gallery builds only these and keeps its
// full height (the scroll bar stays true); this follows the view as it
// scrolls or changes size and says when other rows come into the margin.

import { useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";
import { rows_in_band, type GalleryLayout } from "./layout";

/** The part of the gallery in view, in the gallery's own coordinates. */
export interface ViewBand {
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

/** Rows built beyond the view, each way, in views: scrolling a view at a time still finds them drawn. */
const margin_views = 1;

/** The first and the last row (inclusive) to build; [0, -1] for none. */
export type RowRange = readonly [number, number];

const no_rows: RowRange = [0, -1];

function shown_rows(layout: GalleryLayout, band: ViewBand): RowRange {
  const margin = band.height * margin_views;
  return rows_in_band(layout.rows, band.top - margin, band.top + band.height + margin);
}

const same = (a: RowRange, b: RowRange) => a[0] === b[0] && a[1] === b[1];

export interface RowsInView {
  /** The rows to build for this render. */
  range: RowRange;
  /**
   * The view as last measured, on every scroll, though most scrolls build no
   * other rows. Read it in effects and callbacks, not while rendering.
   */
  view: RefObject<ViewBand>;
}

/**
 * The rows of `layout` in and near the view of the gallery element `gallery`.
 * A scroll or a change of the view's size draws again only when other rows
 * come into or out of the margin, and before the frame is painted, so a row
 * never shows up a frame late; so does a new layout that moves rows (a list
 * appended, ratios learnt).
 */
export function useRowsInView(gallery: RefObject<HTMLElement | null>, layout: GalleryLayout | null): RowsInView {
  // Until the view is measured, the gallery's top is taken to be at the top of the window.
  const [band, set_band] = useState<ViewBand>(() => ({
    top: 0,
    height: typeof window === "undefined" ? 800 : window.innerHeight,
  }));
  const range = useMemo(() => (layout === null ? no_rows : shown_rows(layout, band)), [layout, band]);

  const view = useRef<ViewBand>(band);
  // What the last render built, for the listeners to compare the view with.
  const drawn = useRef({ layout, range });
  useLayoutEffect(() => {
    drawn.current = { layout, range };
  }, [layout, range]);

  const scroller = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const el = gallery.current;
    if (!el) return;
    scroller.current = scroller_of(el);
    const follow = (now: boolean) => {
      view.current = view_band(el, scroller.current);
      const { layout: current, range: built } = drawn.current;
      if (current === null || same(shown_rows(current, view.current), built)) return;
      const next = view.current;
      if (now) flushSync(() => set_band(next));
      else set_band(next);
    };
    follow(false);
    const target: HTMLElement | Window = scroller.current ?? window;
    const on_scroll = () => follow(true);
    target.addEventListener("scroll", on_scroll, { passive: true });
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver !== "undefined" && scroller.current) {
      observer = new ResizeObserver(() => follow(true));
      observer.observe(scroller.current);
    }
    return () => {
      target.removeEventListener("scroll", on_scroll);
      observer?.disconnect();
    };
  }, [gallery]);

  // A new layout is checked against the view before it is painted.
  useLayoutEffect(() => {
    const el = gallery.current;
    if (!el || layout === null) return;
    view.current = view_band(el, scroller.current);
    // The range built with this layout (set by the effect above, which runs first).
    if (!same(shown_rows(layout, view.current), drawn.current.range)) set_band(view.current);
    // Only a new layout asks for this check: a new range comes from it or from the listeners.
  }, [layout, gallery]);

  return { range, view };
}
