import { memo, type SyntheticEvent } from "react";
import { use_texts } from "../../i18n";
import type { GalleryItem } from "./galleryItems";

export interface TileProps {
  item: GalleryItem;
  width: number;
  height: number;
  selected: boolean;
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

function AlbumCaption({ item }: { item: GalleryItem }) {
  const { t, fmt } = use_texts();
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

// Memoised: a gallery of thousands redraws only the tiles whose size or
// selection changed when one image reports its proportions.
export const Tile = memo(function Tile({ item, width, height, selected, onToggle, onImageSize }: TileProps) {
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
      {item.kind === "album" ? <AlbumCaption item={item} /> : <LicenceLabel item={item} />}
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
