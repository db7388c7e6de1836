// The scrolling content area: the load error, the loading stage or the gallery,
// and under a search the count of hits with "Load more".

import { Spinner } from "../../components/Spinner";
import { use_texts } from "../../i18n";
import { useAppState } from "../../state/app";
import { load_more, toggle_selected, useMainState, type View } from "../../state/main";
import { Gallery } from "./Gallery";
import type { GalleryItem } from "./galleryItems";
import { GalleryPlaceholder } from "./GalleryPlaceholder";
import { login_display_name, member_display_name } from "./member";

function LoadingStage({ view }: { view: View }) {
  const { t } = use_texts();
  const user = useAppState((s) => s.signedInUser);
  let text: string;
  if (view.kind === "search") {
    text = t.band.searching;
  } else {
    const name = view.kind === "user" ? member_display_name(view) : login_display_name(user);
    text = t.band.loadingUser(name === "" ? t.band.thisUser : name);
  }
  return (
    <div className="loading-stage">
      <GalleryPlaceholder />
      <div className="loading-overlay">
        <div className="logout-card">
          <Spinner />
          <div className="logout-text">{text}</div>
        </div>
      </div>
    </div>
  );
}

function LoadMore() {
  const { t, fmt } = use_texts();
  const hits = useMainState((s) => s.searchHits);
  const paging = useMainState((s) => s.searchPaging);
  const loadingMore = useMainState((s) => s.loadingMore);
  if (!paging || !hits || hits.length === 0) return null;
  const n = fmt(hits.length);
  return (
    <div className="load-more">
      <span className="mono muted">
        {paging.total > 0 ? t.gallery.showingOf(n, fmt(paging.total)) : t.gallery.showing(n)}
      </span>
      {paging.page < paging.pages && (
        <button type="button" className="btn-ghost" disabled={loadingMore} onClick={load_more}>
          {loadingMore ? t.gallery.loading : t.gallery.loadMore}
        </button>
      )}
    </div>
  );
}

export function Content({ items }: { items: GalleryItem[] | null }) {
  const { t } = use_texts();
  const loadError = useAppState((s) => s.loadError);
  const view = useMainState((s) => s.view);
  const selected = useMainState((s) => s.selected);
  const search = view.kind === "search";
  return (
    <main className="content">
      {loadError !== null && <div className="error">{t.band.loadFailed(loadError)}</div>}
      {items === null && loadError === null ? (
        <LoadingStage view={view} />
      ) : (
        <>
          <Gallery
            items={items ?? []}
            selected={selected}
            onToggle={toggle_selected}
            emptyHint={search ? t.gallery.emptyPhotos : t.gallery.emptyPhotosets}
          />
          {search && <LoadMore />}
        </>
      )}
    </main>
  );
}
