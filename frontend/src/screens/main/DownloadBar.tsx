// The backup bar at the foot of the main screen. Placeholder until the backup flow lands.
import type { Album, SearchPhoto } from "../../types";

export interface DownloadBarProps {
  albums: Album[];
  searchPhotos?: SearchPhoto[];
  selected: Set<string>;
  onSelectAll: () => void;
  onClear: () => void;
  ownerName?: string;
  searchLabel?: string;
  ownerNsid?: string;
  onReauth: () => void;
}

export function DownloadBar(_props: DownloadBarProps) {
  return null;
}
