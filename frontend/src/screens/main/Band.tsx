// The heading band: the lookup error, the head of the current view and, in the
// own view, the offer to resume the unfinished run.

import { Icon } from "../../components/Icon";
import { use_texts } from "../../i18n";
import { useAppState } from "../../state/app";
import { clear_pending_job_offer, refresh_view, useMainState, type View } from "../../state/main";
import { initials, member_colour, member_display_name } from "./member";
import { ResumeBanner } from "./ResumeBanner";

function RefreshButton({ title, disabled }: { title: string; disabled: boolean }) {
  return (
    <button
      type="button"
      className="icon-btn refresh-btn"
      title={title}
      aria-label={title}
      disabled={disabled}
      onClick={refresh_view}
    >
      <Icon name="refresh" size={16} />
    </button>
  );
}

function Head({ view }: { view: View }) {
  const { t, fmt } = use_texts();
  const albumList = useMainState((s) => s.albumList);
  const searchPaging = useMainState((s) => s.searchPaging);
  const albumCount = albumList ? fmt(albumList.length) : "—";

  if (view.kind === "self") {
    return (
      <div className="band-head self">
        <div>
          <h1 className="serif">{t.band.selfTitle}</h1>
          <div className="band-sub">{t.band.photosets(albumCount)}</div>
        </div>
        <RefreshButton title={t.band.refreshPhotosets} disabled={albumList === null} />
      </div>
    );
  }
  if (view.kind === "user") {
    const name = member_display_name(view);
    return (
      <div className="band-head user">
        <div className="user-avatar" style={{ background: member_colour(view.nsid) }}>
          {initials(name)}
        </div>
        <div>
          <h1 className="serif">{name}</h1>
          <div className="band-sub">
            <span className="handle">@{view.username}</span>
            {t.band.userMetaAfter(albumCount)}
          </div>
        </div>
        <RefreshButton title={t.band.refreshAlbums} disabled={albumList === null} />
      </div>
    );
  }
  return (
    <div className="band-head search">
      <div>
        <h1 className="serif">{`\u201C${view.query}\u201D`}</h1>
        <div className="band-sub">{t.band.searchMeta(searchPaging ? fmt(searchPaging.total) : "—")}</div>
      </div>
      <div className="legend">
        <span>
          <span className="dot ok" />
          {t.band.usable}
        </span>
        <span>
          <span className="dot no" />
          {t.band.allRights}
        </span>
      </div>
    </div>
  );
}

export function Band() {
  const { t } = use_texts();
  const lookupError = useAppState((s) => s.lookupError);
  const view = useMainState((s) => s.view);
  const pendingJob = useMainState((s) => s.pendingJob);
  return (
    <div className="band">
      {lookupError !== null && <div className="error">{t.topbar.lookupFailed(lookupError)}</div>}
      <Head view={view} />
      {view.kind === "self" && <ResumeBanner pendingJob={pendingJob} onDone={clear_pending_job_offer} />}
    </div>
  );
}
