// What the gallery is given for each album or search hit.

import type { Album, SearchPhoto } from "../../types";
import { tile_thumbnail, type ItemKind } from "./layout";

export interface GalleryItem {
  kind: ItemKind;
  id: string;
  src: string | null;
  title?: string;
  count?: number;
  videos?: number;
  virtual?: boolean;
  license?: string;
  usable?: boolean;
}

export function album_items(albums: readonly Album[]): GalleryItem[] {
  return albums.map((a) => ({
    kind: "album",
    id: a.id,
    src: a.cover_url || null,
    title: a.title,
    count: a.photos,
    videos: a.videos,
    virtual: a.is_virtual,
  }));
}

export function photo_items(photos: readonly SearchPhoto[]): GalleryItem[] {
  return photos.map((p) => ({
    kind: "photo",
    id: p.id,
    src: tile_thumbnail(p.thumb_url),
    license: p.license,
    usable: p.usable,
  }));
}
