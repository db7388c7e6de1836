// The justified gallery of album covers or search hits. Tiles keep their
// images' proportions as the images arrive; a click selects or deselects.
//
// A member may have thousands of albums, and "Load more" grows a search the
// same way, so only the rows in and near the view are built (see `viewBand`).
// The gallery composes its concerns, each a hook of its own: the rows laid out
// with the ratios learnt, the band of rows in view, the covers asked for, the
// tiles' fade-in times and the image elements kept. Its render only draws.

import { useMemo } from "react";
import { use_texts } from "../../i18n";
import { useCoverRequests } from "./coverRequests";
import type { GalleryItem } from "./galleryItems";
import { useJoinTimes } from "./joinTimes";
import { useKeptImages } from "./keptImages";
import { useLearntLayout } from "./learntLayout";
import { useMeasuredWidth } from "./measuredWidth";
import { Tile } from "./Tile";
import { useRowsInView } from "./viewBand";

export interface GalleryProps {
  items: GalleryItem[];
  selected: Set<string>;
  onToggle: (id: string) => void;
  emptyHint: string;
}

export function Gallery({ items, selected, onToggle, emptyHint }: GalleryProps) {
  const [ref, gallery_width] = useMeasuredWidth<HTMLDivElement>();
  const texts = use_texts();
  const { layout, on_image_size } = useLearntLayout(items, gallery_width);
  const { range, view } = useRowsInView(ref, layout);
  const [first, last] = range;
  const rows = useMemo(() => (layout === null ? [] : layout.rows.slice(first, last + 1)), [layout, first, last]);
  const asked = useCoverRequests(items, rows, view);
  const joined = useJoinTimes(items.length);
  const keep_image = useKeptImages(items);

  if (items.length === 0) {
    return (
      <div className="gallery" ref={ref}>
        <div className="gallery-empty">{emptyHint}</div>
      </div>
    );
  }
  const style = layout === null ? undefined : { height: layout.height, paddingTop: rows[0]?.top ?? 0 };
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
                asked={asked(item.id)}
                texts={texts}
                onToggle={onToggle}
                onImageSize={on_image_size}
                keepImage={keep_image}
              />
            );
          })}
        </div>
      ))}
    </div>
  );
}
