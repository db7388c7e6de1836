// The bar before a run: the destination folder, what is selected, the size and
// Run backup.

import { Icon } from "../components/Icon";
import { use_texts } from "../i18n";
import type { SizeLabel } from "../types";
import { SizeMenu } from "./SizeMenu";

export interface IdleFaceProps {
  folder: string | null;
  isSearch: boolean;
  selectedCount: number;
  itemCount: number;
  chosenSize: SizeLabel;
  sizeMenuOpen: boolean;
  /** Run backup can start nothing: no selection, or a run is under way. */
  runDisabled: boolean;
  onChooseFolder: () => void;
  onSelectAll: () => void;
  onClear: () => void;
  onToggleSizeMenu: () => void;
  onCloseSizeMenu: () => void;
  onChooseSize: (size: SizeLabel) => void;
  onRunBackup: () => void;
}

export function IdleFace(props: IdleFaceProps) {
  const { t, fmt } = use_texts();
  const { selectedCount, isSearch } = props;
  const hasSelection = selectedCount > 0;

  let runLabel: string;
  if (!hasSelection) runLabel = t.download.runBackup;
  else if (isSearch) runLabel = t.download.runBackupPhotos(selectedCount, fmt(selectedCount));
  else runLabel = t.download.runBackupItems(fmt(props.itemCount));

  return (
    <div className="dlbar" data-face="idle">
      <button type="button" className="folder-chip" title={t.download.chooseFolder} onClick={props.onChooseFolder}>
        <Icon name="folder" size={15} />
        <span className="folder-path mono">{props.folder ?? t.download.noFolder}</span>
        <span className="folder-action">{t.download.selectFolder}</span>
      </button>
      {hasSelection ? (
        <div className="dl-summary">
          <div className="dl-summary-cell">
            <span className="dl-summary-label">{t.download.selectedItems}</span>
            <span className="dl-summary-count mono">{fmt(props.itemCount)}</span>
          </div>
        </div>
      ) : (
        <span className="dl-hint">{isSearch ? t.download.selectPhotosHint : t.download.selectPhotosetsHint}</span>
      )}
      <div className="grow" />
      <button type="button" className="btn-ghost" onClick={props.onSelectAll}>
        {t.download.selectAll}
      </button>
      <button type="button" className="btn-ghost" disabled={!hasSelection} onClick={props.onClear}>
        {t.download.clear}
      </button>
      <SizeMenu
        chosen={props.chosenSize}
        open={props.sizeMenuOpen}
        onToggle={props.onToggleSizeMenu}
        onClose={props.onCloseSizeMenu}
        onChoose={props.onChooseSize}
      />
      <button type="button" className="btn-primary run-btn" disabled={props.runDisabled} onClick={props.onRunBackup}>
        <Icon name="download" size={16} />
        {runLabel}
      </button>
    </div>
  );
}
