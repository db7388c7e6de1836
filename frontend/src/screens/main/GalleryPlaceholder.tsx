// The gallery's stand-in while a view loads: pulsing tiles of fixed proportions
// with photos the program carries ("/seed/…" on the page's own origin), the same
// for the whole load.

import { useState } from "react";
import { justify_rows, placeholder_ratios, row_heights, tile_gap } from "./layout";
import { useMeasuredWidth } from "./measuredWidth";

export function placeholder_photo_url(run: number, index: number, width: number, height: number) {
  return `/seed/tarnwick-ph-${run}-${index}/${Math.max(1, width)}/${Math.max(1, height)}`;
}

export function GalleryPlaceholder({ count = 10 }: { count?: number }) {
  const [ref, width] = useMeasuredWidth<HTMLDivElement>();
  const [run] = useState(() => Math.floor(Math.random() * 1e9));
  const entries = Array.from({ length: count }, (_, index) => ({
    index,
    ar: placeholder_ratios[index % placeholder_ratios.length],
  }));
  const rows = width === null ? [] : justify_rows(entries, width, row_heights.album, tile_gap);
  return (
    <div className="gallery" ref={ref} aria-hidden="true">
      {rows.map((row) => (
        <div className="g-row" key={row[0].index}>
          {row.map((tile) => (
            <div
              key={tile.index}
              className="tile placeholder"
              style={{ width: tile.width, height: tile.height, animationDelay: `${(tile.index % 5) * 0.12}s` }}
            >
              <img src={placeholder_photo_url(run, tile.index, tile.width, tile.height)} loading="lazy" alt="" />
              <div className="tile-album">
                <div className="ph-bar ph-bar-title" />
                <div className="ph-bar ph-bar-sub" />
              </div>
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}
