// The bar while a run is going or paused: its status, counts and percentage,
// with Pause or Resume and Cancel.

import { Spinner } from "../components/Spinner";
import { use_texts } from "../i18n";
import type { Progress } from "../types";
import { percent, preparing_phase } from "./progress";

export interface ProgressFaceProps {
  progress: Progress | null;
  paused: boolean;
  /** The folder of the run on display, if known. */
  folder: string | null;
  canResume: boolean;
  onPause: () => void;
  onResume: () => void;
  onCancel: () => void;
}

export function ProgressFace({ progress, paused, folder, canResume, onPause, onResume, onCancel }: ProgressFaceProps) {
  const { t, fmt } = use_texts();
  const completed = progress?.completed ?? 0;
  const total = progress?.total ?? 0;
  const share = percent(completed, total);

  let title: string;
  let line: string;
  if (paused) {
    title = t.download.paused;
    line = t.download.savedOf(fmt(completed), fmt(total));
  } else if (progress && preparing_phase(progress, paused)) {
    title = t.download.preparing;
    line = t.download.checkingLinks(fmt(progress.prepared ?? 0), fmt(total));
  } else {
    title = t.download.backingUp;
    line = folder ?? "";
  }

  return (
    <div className="dlbar" data-face={paused ? "paused" : "running"}>
      {paused ? <span className="pause-dot" aria-hidden="true" /> : <Spinner />}
      <div className="dl-status">
        <div className="dl-status-title">{title}</div>
        <div className="dl-status-sub mono">{line}</div>
      </div>
      <div className="dl-progress">
        <div className="dl-progress-top mono">
          <span className="dl-count">{`${fmt(completed)} / ${fmt(total)}`}</span>
          <span className="pink">{`${share}%`}</span>
        </div>
        <div className="track">
          <div className="fill" style={{ width: `${share}%` }} />
        </div>
      </div>
      {paused ? (
        <button type="button" className="btn-ghost" disabled={!canResume} onClick={onResume}>
          {t.download.resume}
        </button>
      ) : (
        <button type="button" className="btn-ghost" onClick={onPause}>
          {t.download.pause}
        </button>
      )}
      <button type="button" className="btn-ghost" onClick={onCancel}>
        {t.download.cancel}
      </button>
    </div>
  );
}
