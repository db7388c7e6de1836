// The review that precedes every new run: what will be backed up, where to, and
// how much of it the destination already holds.

import { Icon } from "../components/Icon";
import { use_texts } from "../i18n";

export interface ReviewRow {
  id: string;
  name: string;
  total: number;
  saved: number;
}

export interface ReviewDialogProps {
  setsStr: string;
  dir: string;
  rows: ReviewRow[];
  onClose: () => void;
  onStart: () => void;
  /** A run is under way, so none can be started from here. */
  startDisabled?: boolean;
}

function SavedCell({ row }: { row: ReviewRow }) {
  const { t, fmt } = use_texts();
  if (row.saved <= 0) return <div className="review-saved new">{t.download.allNew}</div>;
  return (
    <div className="review-saved some">
      <Icon name="check" size={13} />
      {row.saved >= row.total
        ? t.download.allAlreadySaved(fmt(row.total))
        : t.download.someAlreadySaved(fmt(row.saved))}
    </div>
  );
}

export function ReviewDialog({ setsStr, dir, rows, onClose, onStart, startDisabled = false }: ReviewDialogProps) {
  const { t, fmt } = use_texts();
  return (
    // A click on the layer itself does nothing: only the buttons close the review.
    <div className="review-layer">
      <div className="review-panel" role="dialog" aria-label={t.download.reviewTitle}>
        <div className="review-head">
          <div className="review-tile">
            <Icon name="download" size={19} />
          </div>
          <div className="review-heading">
            <div className="review-title serif">{t.download.reviewTitle}</div>
            <div className="review-sub">
              {setsStr}
              {" → "}
              <span className="mono">{dir}</span>
            </div>
          </div>
          <button type="button" className="review-close" aria-label={t.download.cancelBtn} onClick={onClose}>
            <Icon name="close" size={15} />
          </button>
        </div>
        <div className="review-cols">
          <span className="grow">{t.download.colPhotoset}</span>
          <span className="review-col-saved">{t.download.colAlreadySaved}</span>
        </div>
        <div className="review-rows">
          {rows.map((row) => (
            <div className="review-row" key={row.id} data-id={row.id}>
              <div className="review-name-cell">
                <div className="review-name">{row.name}</div>
                <div className="review-count mono">{t.download.photosUnit(row.total, fmt(row.total))}</div>
              </div>
              <SavedCell row={row} />
            </div>
          ))}
        </div>
        <div className="review-foot">
          <div className="grow" />
          <button type="button" className="review-cancel" onClick={onClose}>
            {t.download.cancelBtn}
          </button>
          <button type="button" className="review-start" disabled={startDisabled} onClick={onStart}>
            <Icon name="download" size={16} />
            {t.download.startBackup}
          </button>
        </div>
      </div>
    </div>
  );
}
