import { memo, type SyntheticEvent } from "react";
import type { TextsApi } from "../../i18n";
import type { GalleryItem } from "./galleryItems";

export interface TileProps {
  item: GalleryItem;
  width: number;
  height: number;
  selected: boolean;
  /** The current language's texts, read once by the gallery for all its tiles. */
  texts: TextsApi;
  onToggle: (id: string) => void;
  onImageSize: (id: string, width: number, height: number) => void;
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

// Memoised, with props that keep their identity (the item, the texts and the
// callbacks): a selection change redraws only the tiles whose selection
// changed, and learnt proportions only the tiles whose size changed.
export const Tile = memo(function Tile({ item, width, height, selected, texts, onToggle, onImageSize }: TileProps) {
  const loaded = (e: SyntheticEvent<HTMLImageElement>) =>
    onImageSize(item.id, e.currentTarget.naturalWidth, e.currentTarget.naturalHeight);
  return (
    <div
      className={selected ? "tile sel" : "tile"}
      style={{ width, height }}
      data-id={item.id}
      onClick={() => onToggle(item.id)}
    >
      {item.src ? <img src={item.src} loading="lazy" alt="" onLoad={loaded} /> : <div className="tile-empty" />}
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
