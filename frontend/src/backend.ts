// The one bridge to the back end: one method per command, in a fixed order.
// Each method is one invoke with exactly the command's argument keys; answers
// and rejections are passed on as they come.

import { invoke, listen } from "./shell";
import type {
  Album,
  DownloadRequest,
  EstimateAlbum,
  EstimateResult,
  LoginUser,
  Progress,
  RecentUser,
  SearchResult,
} from "./types";

export const backend = {
  login: () => invoke<LoginUser>("login"),
  restoreSession: () => invoke<LoginUser | null>("restore_session"),
  logout: () => invoke<null>("logout"),
  listAlbums: () => invoke<Album[]>("list_albums"),
  resolveUser: (input: string) => invoke<RecentUser>("resolve_user", { input }),
  listUserAlbums: (nsid: string) => invoke<Album[]>("list_user_albums", { nsid }),
  searchPhotos: (query: string, page: number = 1) => invoke<SearchResult>("search_photos", { query, page }),
  getRecentUsers: () => invoke<RecentUser[]>("get_recent_users"),
  addRecentUser: (user: RecentUser) => invoke<RecentUser[]>("add_recent_user", { user }),
  getRecentSearches: () => invoke<string[]>("get_recent_searches"),
  addRecentSearch: (query: string) => invoke<string[]>("add_recent_search", { query }),
  downloadAlbums: (req: DownloadRequest) => invoke<null>("download_albums", { req }),
  cancelDownload: () => invoke<null>("cancel_download"),
  getLastDir: () => invoke<string | null>("get_last_dir"),
  setLastDir: (dir: string) => invoke<null>("set_last_dir", { dir }),
  checkDirWritable: (path: string) => invoke<boolean>("check_dir_writable", { path }),
  getPendingJob: () => invoke<DownloadRequest | null>("get_pending_job"),
  clearPendingJob: () => invoke<null>("clear_pending_job"),
  revealDir: (path: string) => invoke<null>("reveal_dir", { path }),
  getAvatar: () => invoke<string | null>("get_avatar"),
  // Without an owner (the own view) the key is left out and the back end uses the member's name.
  estimateBackup: (destDir: string, ownerName: string | undefined, albums: EstimateAlbum[]) =>
    invoke<EstimateResult[]>(
      "estimate_backup",
      ownerName === undefined ? { destDir, albums } : { destDir, ownerName, albums },
    ),
  getConsent: () => invoke<string | null>("get_consent"),
  acceptTos: (version: string) => invoke<null>("accept_tos", { version }),
  openLegal: (page: string) => invoke<null>("open_legal", { page }),
  quit: () => invoke<null>("quit_app"),
  pickFolder: async (): Promise<string | null> => {
    const chosen = await invoke("plugin:dialog|open", {
      options: { directory: true, multiple: false },
    });
    return typeof chosen === "string" ? chosen : null;
  },
  onDownloadProgress: (handler: (progress: Progress) => void) => listen<Progress>("download://progress", handler),
};

export type Backend = typeof backend;
