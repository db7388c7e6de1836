// The offer to resume the unfinished run, shown in the band of the own view.
// Placeholder until the backup flow lands.
import type { DownloadRequest } from "../../types";

export interface ResumeBannerProps {
  pendingJob: DownloadRequest | null;
  /** Clears the main screen's `pendingJob` (after Resume or Dismiss). */
  onDone: () => void;
}

export function ResumeBanner(_props: ResumeBannerProps) {
  return null;
}
