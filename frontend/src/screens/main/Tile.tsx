import { memo, useCallback, useState, type SyntheticEvent } from "react";
import type { TextsApi } from "../../i18n";
import type { GalleryItem } from "./galleryItems";

export interface TileProps {
  item: GalleryItem;
  width: number;
  height: number;
  selected: boolean;
  /** When the item joined the gallery, on `performance.now()`'s clock; none when it joins as the tile is built. */
  joined: number | undefined;
  /** Whether the gallery has asked for the item's image yet; until then the tile shows its grey. */
  asked: boolean;
  /** The current language's texts, read once by the gallery for all its tiles. */
  texts: TextsApi;
  onToggle: (id: string) => void;
  onImageSize: (id: string, width: number, height: number) => void;
  /** Hands the gallery the tile's image element, which it keeps while the item is listed. */
  keepImage: (id: string, img: HTMLImageElement) => void;
}

function CheckMark() {
  return (
    <svg
      width={13}
      height={13}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={3.2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d="m5 12 5 5L20 6" />
    </svg>
  );
}

function AlbumCaption({ item, texts }: { item: GalleryItem; texts: TextsApi }) {
  const { t, fmt } = texts;
  const count = item.count ?? 0;
  const videos = item.videos ?? 0;
  const line =
    t.gallery.tileCount(count, fmt(count)) +
    (videos > 0 ? t.gallery.tileVideos(videos) : "") +
    (item.virtual ? t.gallery.tileVirtual : "");
  return (
    <div className="tile-album">
      <div className="tile-title" title={item.title}>
        {item.title || t.gallery.untitled}
      </div>
      <div className="tile-count">{line}</div>
    </div>
  );
}

function LicenceLabel({ item }: { item: GalleryItem }) {
  return (
    <div className="tile-license" title={item.license}>
      <span className="dot" style={{ background: item.usable ? "#10A05E" : "#E8602C" }} />
      <span className="lic-label">{item.license}</span>
    </div>
  );
}

/** The tile's fade-in, as long as main-gallery.css gives it. */
export const tile_fade_ms = 300;

/**
 * The fade of a tile built `elapsed` ms after its item joined the gallery: a
 * fade begun that long ago, or none once it would be over (no animation is
 * started for it).
 */
export function fade_style(elapsed: number): { animationDelay?: string; animationName?: string } {
  if (elapsed >= tile_fade_ms) return { animationName: "none" };
  return elapsed > 0 ? { animationDelay: `${-Math.round(elapsed)}ms` } : {};
}

// Memoised, with props that keep their identity (the item, the texts and the
// callbacks): a selection change redraws only the tiles whose selection
// changed, and learnt proportions only the tiles whose size changed.
export const Tile = memo(function Tile({
  item,
  width,
  height,
  selected,
  joined,
  asked,
  texts,
  onToggle,
  onImageSize,
  keepImage,
}: TileProps) {
  // Taken when the tile is built and kept, so a redraw never restarts the fade.
  const [fade] = useState(() => (joined === undefined ? fade_style(0) : fade_style(performance.now() - joined)));
  const loaded = (e: SyntheticEvent<HTMLImageElement>) =>
    onImageSize(item.id, e.currentTarget.naturalWidth, e.currentTarget.naturalHeight);
  const id = item.id;
  const kept = useCallback(
    (img: HTMLImageElement | null) => {
      if (img) keepImage(id, img);
    },
    [id, keepImage],
  );
  return (
    <div
      className={selected ? "tile sel" : "tile"}
      style={{ width, height, ...fade }}
      data-id={item.id}
      onClick={() => onToggle(item.id)}
    >
      {item.src ? (
        <img ref={kept} src={asked ? item.src : undefined} loading="lazy" alt="" onLoad={loaded} />
      ) : (
        <div className="tile-empty" />
      )}
      {item.kind === "album" ? <AlbumCaption item={item} texts={texts} /> : <LicenceLabel item={item} />}
      {selected ? (
        <>
          <div className="sel-ring" />
          <div className="sel-check">
            <CheckMark />
          </div>
        </>
      ) : (
        <div className="sel-empty" />
      )}
    </div>
  );
});
