// The size button of the idle bar and, while open, its menu above it.

import { Icon } from "../components/Icon";
import { use_texts } from "../i18n";
import type { SizeLabel } from "../types";
import { backup_sizes } from "./request";

export interface SizeMenuProps {
  chosen: SizeLabel;
  open: boolean;
  onToggle: () => void;
  onClose: () => void;
  onChoose: (size: SizeLabel) => void;
}

export function SizeMenu({ chosen, open, onToggle, onClose, onChoose }: SizeMenuProps) {
  const { t, sizeLabel } = use_texts();
  return (
    <div className="size-anchor">
      <button type="button" className="size-btn" aria-expanded={open} onClick={onToggle}>
        <span className="size-caption">{t.download.size}</span>
        <span className="size-value">{sizeLabel(chosen)}</span>
        <Icon name="chevron-down" size={13} />
      </button>
      {open && (
        <>
          <div className="size-backdrop" onClick={onClose} />
          <div className="size-menu" role="menu">
            {backup_sizes.map((size) => (
              <button
                type="button"
                role="menuitemradio"
                aria-checked={size === chosen}
                className="size-item"
                key={size}
                onClick={() => onChoose(size)}
              >
                <span>{sizeLabel(size)}</span>
                {size === chosen && <Icon name="check" size={14} />}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
