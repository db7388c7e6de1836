// The working screen: the top bar, the heading band, the gallery of the current
// view and the backup bar, with the sign-out overlay over all of it.

import { useMemo } from "react";
import { use_texts } from "../i18n";
import { finish_sign_out } from "../state/app";
import { clear_selected, select_all, useMainState } from "../state/main";
import type { Album, SearchPhoto } from "../types";
import { Band } from "./main/Band";
import { Content } from "./main/Content";
import { DownloadBar } from "./main/DownloadBar";
import { album_items, photo_items } from "./main/galleryItems";
import { SignOutOverlay } from "./main/SignOutOverlay";
import { TopBar } from "./main/TopBar";

const no_photos: SearchPhoto[] = [];
const no_albums: Album[] = [];

const on_reauth = () => {
  void finish_sign_out();
};

export function MainScreen() {
  const { t } = use_texts();
  const view = useMainState((s) => s.view);
  const albumList = useMainState((s) => s.albumList);
  const searchHits = useMainState((s) => s.searchHits);
  const selected = useMainState((s) => s.selected);
  const logoutDelay = useMainState((s) => s.logoutDelay);
  const search = view.kind === "search";

  // A view is loaded once its list is there; until then the loading stage shows.
  const items = useMemo(() => {
    if (search) return searchHits ? photo_items(searchHits) : null;
    return albumList ? album_items(albumList) : null;
  }, [search, searchHits, albumList]);

  return (
    <div className="app">
      <TopBar />
      <Band />
      <Content items={items} />
      {items !== null && items.length > 0 && (
        <DownloadBar
          albums={search ? no_albums : (albumList ?? no_albums)}
          searchPhotos={search ? (searchHits ?? no_photos) : undefined}
          selected={selected}
          onSelectAll={select_all}
          onClear={clear_selected}
          ownerName={view.kind === "user" ? view.username : search ? t.search.searchLabel(view.query) : undefined}
          ownerNsid={view.kind === "user" ? view.nsid : undefined}
          onReauth={on_reauth}
        />
      )}
      {logoutDelay !== null && <SignOutOverlay logoutDelay={logoutDelay} />}
    </div>
  );
}
