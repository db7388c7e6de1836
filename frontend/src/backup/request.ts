// The backup request as the bar builds it from the current view, and the
// values derived from the selection.

import type { Album, DownloadRequest, EstimateAlbum, SearchPhoto, SizeLabel } from "../types";

export const backup_sizes: readonly SizeLabel[] = [
  "Original",
  "Large 2048",
  "Large 1600",
  "Large",
  "Medium 800",
  "Medium 640",
  "Medium",
  "Small",
];

const two = (n: number) => String(n).padStart(2, "0");

/** The local clock as "2026-03-07 09:05:00"; it names the run's reports. */
export function local_start_time(now: Date = new Date()): string {
  const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  return `${date} ${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}`;
}

/** What the bar is given by the main screen, as far as the request needs it. */
export interface Selection {
  albums: readonly Album[];
  /** Present in the search view only. */
  searchPhotos?: readonly SearchPhoto[];
  selected: ReadonlySet<string>;
  ownerName?: string;
  ownerNsid?: string;
}

export const selected_albums = (s: Selection): Album[] => s.albums.filter((a) => s.selected.has(a.id));

/** Photos picked from a search count one each; albums by their photos (videos are not added). */
export function item_count(s: Selection): number {
  if (s.searchPhotos) return s.selected.size;
  return selected_albums(s).reduce((sum, a) => sum + a.photos, 0);
}

/** Changes exactly when the selection's members change. */
export function selection_key(selected: ReadonlySet<string>): string {
  return [...selected].sort().join(",");
}

export function estimate_albums(s: Selection): EstimateAlbum[] {
  return selected_albums(s).map((a) => ({ id: a.id, title: a.title, count: a.photos }));
}

export interface RequestChoices {
  size: string;
  dest_dir: string;
  started_at: string;
  lang: string;
}

/**
 * The request for the current view. Keys that do not apply are left out, not
 * sent as null: the engine reads a present owner as "another member's photos".
 */
export function build_request(s: Selection, c: RequestChoices): DownloadRequest {
  const search = s.searchPhotos !== undefined;
  const req: DownloadRequest = {
    albums: search
      ? []
      : selected_albums(s).map((a) => ({ id: a.id, title: a.title, is_virtual: a.is_virtual, kind: a.kind })),
    size: c.size,
    dest_dir: c.dest_dir,
  };
  if (s.ownerName !== undefined) req.owner_name = s.ownerName;
  if (!search && s.ownerNsid !== undefined) req.owner_nsid = s.ownerNsid;
  if (s.searchPhotos) {
    req.photos = s.searchPhotos.filter((p) => s.selected.has(p.id)).map((p) => ({ id: p.id, title: p.title }));
  }
  req.open_when_done = false;
  req.started_at = c.started_at;
  req.lang = c.lang;
  return req;
}
