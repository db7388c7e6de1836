// The gallery's rows, laid out with the ratios its images report as they
// arrive (`natural_ratios`), the assumed ratio for the others.

import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef } from "react";
import type { GalleryItem } from "./galleryItems";
import {
  assumed_ratios,
  keep_ratios,
  record_ratios,
  relayout,
  row_heights,
  tile_gap,
  type GalleryLayout,
} from "./layout";

export interface LearntLayout {
  /** The rows at `gallery_width`; null until the width is measured. */
  layout: GalleryLayout | null;
  /** For a tile's image that has loaded, with its natural size. */
  on_image_size: (id: string, width: number, height: number) => void;
}

/**
 * The layout of `items` at `gallery_width`. Images report their sizes as they
 * arrive, often many in one frame; they are learnt together once a frame, so
 * the rows are laid out once for them. A frame whose loads change nothing (the
 * same images again) draws nothing. Only the rows from the first item whose
 * ratio changed are laid out again.
 */
export function use_learnt_layout(items: readonly GalleryItem[], gallery_width: number | null): LearntLayout {
  // One map, by item id, kept for the gallery's life: each frame's loads are
  // recorded in it and counted, and the count lays the rows out again.
  const natural_ratios = useRef<Map<string, number>>(new Map());
  const [learnt, count_learnt] = useReducer((n: number) => n + 1, 0);

  // `learnt` stands for the map's contents: they change only where it is counted (and for ids no longer listed).
  const ratios = useMemo(
    () => items.map((item) => natural_ratios.current.get(item.id) ?? assumed_ratios[item.kind]),
    [items, learnt],
  );

  // The rows of the last layout are reused where they come out the same, which
  // only saves time: any previous layout gives the same rows.
  const previous = useRef<GalleryLayout | null>(null);
  const layout = useMemo(() => {
    if (gallery_width === null) return null;
    const height = row_heights[items[0]?.kind ?? "album"];
    return relayout(previous.current, ratios, gallery_width, height, tile_gap);
  }, [ratios, gallery_width, items]);
  useLayoutEffect(() => {
    previous.current = layout;
  }, [layout]);

  // A new list keeps what was learnt for the ids still in it.
  useEffect(() => {
    const kept = keep_ratios(natural_ratios.current, new Set(items.map((i) => i.id)));
    if (kept !== natural_ratios.current) natural_ratios.current = new Map(kept);
  }, [items]);

  const pending = useRef<[string, number, number][]>([]);
  const frame = useRef<number | null>(null);
  const on_image_size = useCallback((id: string, width: number, height: number) => {
    pending.current.push([id, width, height]);
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const loads = pending.current;
      pending.current = [];
      if (record_ratios(natural_ratios.current, loads)) count_learnt();
    });
  }, []);
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    },
    [],
  );

  return { layout, on_image_size };
}
