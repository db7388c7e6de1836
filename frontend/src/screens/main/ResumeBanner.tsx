// The offer to resume the unfinished run, shown in the band of the own view.

import { send_run, useRunActive } from "../../backup/run_store";
import { Icon } from "../../components/Icon";
import { use_texts } from "../../i18n";
import { session_backend } from "../../state/session";
import type { DownloadRequest } from "../../types";

export interface ResumeBannerProps {
  pendingJob: DownloadRequest | null;
  /** Clears the main screen's `pendingJob` (after Resume or Dismiss). */
  onDone: () => void;
}

export function ResumeBanner({ pendingJob, onDone }: ResumeBannerProps) {
  const { t, fmt } = use_texts();
  const active = useRunActive();
  if (!pendingJob) return null;

  const photos = Array.isArray(pendingJob.photos) ? pendingJob.photos.length : 0;
  const sets = Array.isArray(pendingJob.albums) ? pendingJob.albums.length : 0;
  const size = photos > 0 ? t.resume.subPhotos(fmt(photos)) : t.resume.subPhotosets(sets, fmt(sets));

  // The stored run goes back exactly as it was kept; the engine skips what is saved.
  function resume() {
    if (!pendingJob || active) return;
    onDone();
    send_run(pendingJob).catch((error: unknown) => console.error("resume failed", error));
  }

  function dismiss() {
    onDone();
    session_backend.clearPendingJob().catch(() => {});
  }

  return (
    <div className="resume">
      <div className="resume-ico">
        <Icon name="download" size={19} />
      </div>
      <div className="resume-text">
        <div className="resume-title">{t.resume.title}</div>
        <div className="resume-sub">
          {`${size} → `}
          <span className="mono">{pendingJob.dest_dir}</span>
        </div>
      </div>
      <button type="button" className="btn-text" onClick={dismiss}>
        {t.resume.dismiss}
      </button>
      <button type="button" className="btn-primary sm" disabled={active} onClick={resume}>
        {t.resume.resume}
      </button>
    </div>
  );
}
