// The bar after a run ended: what was backed up or why it failed, with Reveal,
// Try again and Done.

import { Icon } from "../components/Icon";
import { use_texts } from "../i18n";
import type { Progress } from "../types";
import { reasons_line } from "./progress";

export interface FinishedFaceProps {
  progress: Progress;
  isSearch: boolean;
  folder: string | null;
  managerName: string;
  canTryAgain: boolean;
  /** The run's call has not answered yet, so it cannot be sent again. */
  busy: boolean;
  onReveal: () => void;
  onTryAgain: () => void;
  onDone: () => void;
}

export function has_error(progress: Progress): progress is Progress & { error: string } {
  return typeof progress.error === "string" && progress.error !== "";
}

export function FinishedFace(props: FinishedFaceProps) {
  const { progress, isSearch, folder } = props;
  const { t, fmt } = use_texts();
  const reasons = progress.fail_reasons ?? [];
  const failed = has_error(progress);

  let title: string;
  let line: string;
  if (failed && reasons.length > 0) {
    title = t.download.doneFinishedErrors;
    line = reasons_line(reasons, t);
  } else if (failed) {
    title = t.download.doneFinishedError;
    line = progress.error ?? "";
  } else {
    title = isSearch
      ? t.download.doneBackedUpPhotos(fmt(progress.total))
      : t.download.doneBackedUpItems(fmt(progress.total));
    line = folder ?? "";
  }
  if (progress.blocked > 0) title += t.download.doneSkipped(fmt(progress.blocked));

  return (
    <div className="dlbar" data-face="finished">
      <div className={failed ? "done-badge err" : "done-badge"}>
        {failed ? "!" : <Icon name="check" size={17} strokeWidth={3} />}
      </div>
      <div className="done-text">
        <div className="done-title">{title}</div>
        <div className="done-sub mono">{line}</div>
      </div>
      <div className="grow" />
      {folder !== null && (
        <button type="button" className="btn-ghost reveal-btn" onClick={props.onReveal}>
          <Icon name="reveal" size={15} />
          {t.download.revealIn(props.managerName)}
        </button>
      )}
      {failed && props.canTryAgain && (
        <button
          type="button"
          className="btn-ghost"
          title={t.download.tryAgainTitle}
          disabled={props.busy}
          onClick={props.onTryAgain}
        >
          {t.download.tryAgain}
        </button>
      )}
      <button type="button" className="btn-primary" onClick={props.onDone}>
        {t.download.done}
      </button>
    </div>
  );
}
