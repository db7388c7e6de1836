// Every tile's image stays referenced while its item is listed, though the
// tile is dropped, as in a gallery built whole: a tile built again shows its
// cover at once, and the page never lets go of the hundreds of covers a fast
// scroll passes (many still loading), which the web view then stops to
// collect, hundreds of milliseconds at a time. Nothing reads the elements
// back: holding them is the point.

import { useCallback, useEffect, useRef } from "react";
import type { GalleryItem } from "./galleryItems";

/** Gives the callback a tile hands its image element to; the element is let go once its item is not listed. */
export function useKeptImages(items: readonly GalleryItem[]): (id: string, img: HTMLImageElement) => void {
  const images = useRef(new Map<string, HTMLImageElement>());
  useEffect(() => {
    const ids = new Set(items.map((i) => i.id));
    for (const id of images.current.keys()) if (!ids.has(id)) images.current.delete(id);
  }, [items]);
  return useCallback((id: string, img: HTMLImageElement) => void images.current.set(id, img), []);
}
