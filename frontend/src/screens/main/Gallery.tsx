// The justified gallery of album covers or search hits. Tiles keep their
// images' proportions as the images arrive; a click selects or deselects.

import { useCallback, useMemo, useState } from "react";
import type { GalleryItem } from "./galleryItems";
import { assumed_ratios, justify_rows, keep_ratios, learn_ratio, row_heights, tile_gap, type Ratios } from "./layout";
import { Tile } from "./Tile";
import { useMeasuredWidth } from "./useMeasuredWidth";

export interface GalleryProps {
  items: GalleryItem[];
  selected: Set<string>;
  onToggle: (id: string) => void;
  emptyHint: string;
}

const no_ratios: Ratios = new Map();

/**
 * Rows out of sight are neither laid out nor painted; their known height keeps
 * the scroll bar true. This keeps galleries of thousands of albums responsive.
 */
export const row_style = (height: number) => ({ containIntrinsicSize: `auto ${height}px` });

export function Gallery({ items, selected, onToggle, emptyHint }: GalleryProps) {
  const [ref, width] = useMeasuredWidth<HTMLDivElement>();
  const [ratios, setRatios] = useState<Ratios>(no_ratios);
  const [shownItems, setShownItems] = useState(items);

  // A new list keeps what was learnt for the ids still in it.
  if (shownItems !== items) {
    setShownItems(items);
    setRatios((r) => keep_ratios(r, new Set(items.map((i) => i.id))));
  }

  const onImageSize = useCallback(
    (id: string, w: number, h: number) => setRatios((r) => learn_ratio(r, id, w, h)),
    [],
  );

  const rows = useMemo(() => {
    if (width === null) return [];
    const height = row_heights[items[0]?.kind ?? "album"];
    const entries = items.map((item, index) => ({
      item,
      index,
      ar: ratios.get(item.id) ?? assumed_ratios[item.kind],
    }));
    return justify_rows(entries, width, height, tile_gap);
  }, [items, ratios, width]);

  return (
    <div className="gallery" ref={ref}>
      {items.length === 0 ? (
        <div className="gallery-empty">{emptyHint}</div>
      ) : (
        rows.map((row) => (
          <div className="g-row" key={row[0].index} style={row_style(row[0].height)}>
            {row.map((tile) => (
              <Tile
                // Search pages can repeat a photo, so the place in the list is the key.
                key={tile.index}
                item={tile.item}
                width={tile.width}
                height={tile.height}
                selected={selected.has(tile.item.id)}
                onToggle={onToggle}
                onImageSize={onImageSize}
              />
            ))}
          </div>
        ))
      )}
    </div>
  );
}
