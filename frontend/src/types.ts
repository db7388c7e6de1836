// Records as they cross the bridge, under the back end's JSON field names.

export interface LoginUser {
  user_nsid: string;
  username: string;
  fullname: string;
}

export interface RecentUser {
  nsid: string;
  username: string;
  realname: string;
}

export type AlbumKind = "set" | "notinset" | "photostream" | "favorites";

export interface Album {
  id: string;
  title: string;
  photos: number;
  videos: number;
  is_virtual: boolean;
  kind: AlbumKind;
  cover_url: string | null;
}

export interface SearchPhoto {
  id: string;
  title: string;
  thumb_url: string | null;
  owner_name: string;
  license_id: string;
  license: string;
  usable: boolean;
}

export interface SearchResult {
  photos: SearchPhoto[];
  page: number;
  pages: number;
  total: number;
}

export interface DownloadAlbum {
  id: string;
  title: string;
  is_virtual: boolean;
  kind?: AlbumKind;
}

export interface DownloadPhoto {
  id: string;
  title: string;
}

export type SizeLabel =
  "Original" | "Large 2048" | "Large 1600" | "Large" | "Medium 800" | "Medium 640" | "Medium" | "Small";

export interface DownloadRequest {
  albums: DownloadAlbum[];
  size: SizeLabel | string;
  dest_dir: string;
  owner_name?: string;
  owner_nsid?: string;
  photos?: DownloadPhoto[];
  open_when_done?: boolean;
  started_at?: string;
  lang?: string;
}

export interface FailReason {
  reason: string;
  count: number;
}

export interface Progress {
  completed: number;
  total: number;
  done: boolean;
  error: string | null;
  blocked: number;
  cancelled: boolean;
  fail_reasons?: FailReason[];
  preparing: boolean;
  prepared: number;
}

export interface EstimateAlbum {
  id: string;
  title: string;
  count: number;
}

export interface EstimateResult {
  id: string;
  alreadySaved: number;
}
