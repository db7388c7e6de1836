// The gallery's rows, laid out with the ratios its images report as they
// arrive (`natural_ratios`), the assumed ratio for the others.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { GalleryItem } from "./galleryItems";
import {
  assumed_ratios,
  keep_ratios,
  record_ratios,
  relayout,
  row_heights,
  tile_gap,
  type GalleryLayout,
  type Ratios,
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
export function useLearntLayout(items: readonly GalleryItem[], gallery_width: number | null): LearntLayout {
  // The ratios learnt, by item id, in one map kept for the gallery's life, which
  // each frame's loads are recorded in; the rows are laid out from a copy taken
  // at each frame that learnt something.
  const learning = useRef<Map<string, number>>(new Map());
  const [natural_ratios, set_natural_ratios] = useState<Ratios>(() => new Map());

  // A new list keeps what was learnt for the ids still in it.
  useEffect(() => {
    const kept = keep_ratios(learning.current, new Set(items.map((i) => i.id)));
    if (kept !== learning.current) learning.current = new Map(kept);
  }, [items]);

  const ratios = useMemo(
    () => items.map((item) => natural_ratios.get(item.id) ?? assumed_ratios[item.kind]),
    [items, natural_ratios],
  );

  // The rows of the last layout are reused where they come out the same, which
  // only saves time: any previous layout gives the same rows.
  const previous = useRef<GalleryLayout | null>(null);
  const layout = useMemo(() => {
    if (gallery_width === null) return null;
    const height = row_heights[items[0]?.kind ?? "album"];
    // eslint-disable-next-line react-hooks/refs -- a cache of rows only: the layout is the same whichever layout it holds
    return relayout(previous.current, ratios, gallery_width, height, tile_gap);
  }, [ratios, gallery_width, items]);
  useLayoutEffect(() => {
    previous.current = layout;
  }, [layout]);

  const pending = useRef<[string, number, number][]>([]);
  const frame = useRef<number | null>(null);
  const on_image_size = useCallback((id: string, width: number, height: number) => {
    pending.current.push([id, width, height]);
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const loads = pending.current;
      pending.current = [];
      if (record_ratios(learning.current, loads)) set_natural_ratios(new Map(learning.current));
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
