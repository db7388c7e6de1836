// The backup bar at the foot of the main screen: the idle face from which a run
// is reviewed and started, then the run's progress and result. Its state lives
// as long as the bar; the run itself (its request, whether one is under way)
// is the page's, in the run store, so a bar shown again mid-run, or a run
// resumed from the banner, shows the right folder and starts nothing twice.

import { useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { FinishedFace } from "../../backup/FinishedFace";
import { IdleFace } from "../../backup/IdleFace";
import { ProgressFace } from "../../backup/ProgressFace";
import { choose_face, file_manager_name } from "../../backup/progress";
import {
  build_request,
  estimate_albums,
  item_count,
  local_start_time,
  selected_albums,
  selection_key,
} from "../../backup/request";
import { ReviewDialog, type ReviewRow } from "../../backup/ReviewDialog";
import { on_progress, run_active, send_run, useRunActive, useRunRequest } from "../../backup/run_store";
import { error_text } from "../../errors";
import { use_texts } from "../../i18n";
import { session_backend } from "../../state/session";
import type { Album, DownloadRequest, EstimateResult, Progress, SearchPhoto, SizeLabel } from "../../types";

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

const no_estimates = new Map<string, EstimateResult>();

const usable_folder = (dir: unknown): string | null => (typeof dir === "string" && dir !== "" ? dir : null);

/**
 * A record of the bar's own, shown before the run's first event or after its
 * call failed. It has no preparation counts, which the faces read as absent.
 */
function own_record(completed: number, total: number, error: string | null): Progress {
  const record = { completed, total, done: error !== null, error, blocked: 0, cancelled: false };
  return record as Progress;
}

export function DownloadBar(props: DownloadBarProps) {
  const { albums, searchPhotos, selected, ownerNsid, onReauth } = props;
  const isSearch = searchPhotos !== undefined;
  const ownerName = props.ownerName ?? (isSearch ? props.searchLabel : undefined);
  const { t, fmt, locale } = use_texts();

  const [chosenSize, setChosenSize] = useState<SizeLabel>("Original");
  const [sizeMenuOpen, setSizeMenuOpen] = useState(false);
  const [folder, setFolder] = useState<string | null>(null);
  const [reviewOpen, setReviewOpen] = useState(false);
  const [estimates, setEstimates] = useState<Map<string, EstimateResult>>(no_estimates);
  const [lastRequest, setLastRequest] = useState<DownloadRequest | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [paused, setPaused] = useState(false);
  const active = useRunActive();
  const runRequest = useRunRequest();

  const selection = { albums, searchPhotos, selected, ownerName, ownerNsid };
  const itemCount = item_count(selection);
  const key = selection_key(selected);
  const face = choose_face(progress, paused);
  // The run on display wrote to the folder of its own request, not to the chip's.
  const runFolder = usable_folder(runRequest?.dest_dir) ?? folder;

  // Each send takes a number; a failure is shown only for the latest send, and
  // not after Cancel or Done have put the bar back.
  const sends = useRef(0);
  const choosing = useRef(false);

  useEffect(() => {
    session_backend.getLastDir().then(
      (dir) => setFolder(usable_folder(dir)),
      () => {},
    );
    return on_progress((p) => setProgress(p));
  }, []);

  // The estimate keeps only the answer to its latest question. A selection
  // that asks none (a search, nothing selected, no folder) shows none.
  const estimate_round = useRef(0);
  const asks_estimate = !isSearch && selected.size > 0 && folder !== null;
  if (!asks_estimate && estimates !== no_estimates) setEstimates(no_estimates);
  // Read when the question is put: the albums of the selection just drawn.
  const albums_to_estimate = useEffectEvent(() => estimate_albums(selection));
  useEffect(() => {
    const round = ++estimate_round.current;
    if (!asks_estimate || folder === null) return;
    session_backend.estimateBackup(folder, ownerName, albums_to_estimate()).then(
      (answer) => {
        if (round !== estimate_round.current) return;
        const map = new Map<string, EstimateResult>();
        for (const entry of Array.isArray(answer) ? answer : []) map.set(entry.id, entry);
        setEstimates(map);
      },
      () => {
        if (round === estimate_round.current) setEstimates(no_estimates);
      },
    );
    // The selection's members, not the set's identity, decide a new question.
  }, [asks_estimate, folder, ownerName, key]);
  useEffect(
    () => () => {
      estimate_round.current += 1;
    },
    [],
  );

  // A demand for a new sign-in ends the session, whichever run reported it.
  const reauth = progress !== null && progress.error === "reauth_required";
  const sign_out = useEffectEvent(() => onReauth());
  useEffect(() => {
    if (reauth) sign_out();
  }, [reauth, progress?.done]);

  /** Asks for a folder and keeps it once it is stored; null when none was chosen or storing failed. */
  async function ask_folder(): Promise<string | null> {
    const chosen = await session_backend.pickFolder().catch(() => null);
    if (chosen === null) return null;
    try {
      await session_backend.setLastDir(chosen);
    } catch {
      return null;
    }
    setFolder(chosen);
    return chosen;
  }

  async function guarded(flow: () => Promise<void>) {
    if (choosing.current) return;
    choosing.current = true;
    try {
      await flow();
    } finally {
      choosing.current = false;
    }
  }

  const chooseFolder = () => guarded(async () => void (await ask_folder()));

  const runBackup = () =>
    guarded(async () => {
      if (face !== "idle" || selected.size === 0 || itemCount === 0 || run_active()) return;
      let dest = folder;
      if (dest !== null) {
        const writable = await session_backend.checkDirWritable(dest).catch(() => false);
        if (writable !== true) dest = null;
      }
      if (dest === null && (await ask_folder()) === null) return;
      if (run_active()) return;
      setSizeMenuOpen(false);
      setReviewOpen(true);
    });

  function send(req: DownloadRequest, base: Progress | null) {
    const send_id = ++sends.current;
    send_run(req).catch((error: unknown) => {
      if (send_id !== sends.current) return;
      setProgress(own_record(base?.completed ?? 0, base?.total ?? itemCount, error_text(error)));
    });
  }

  function startBackup() {
    setReviewOpen(false);
    if (folder === null || run_active()) return;
    const req = build_request(selection, {
      size: chosenSize,
      dest_dir: folder,
      started_at: local_start_time(),
      lang: locale,
    });
    setLastRequest(req);
    setPaused(false);
    setProgress(own_record(0, itemCount, null));
    send(req, null);
  }

  /** Resume and Try again: the same run again under a new start time; what is saved is skipped. */
  function resend() {
    const req = lastRequest ?? runRequest;
    if (req === null || run_active()) return;
    const base = progress;
    setPaused(false);
    setProgress(own_record(base?.completed ?? 0, base?.total ?? itemCount, null));
    send({ ...req, started_at: local_start_time() }, base);
  }

  async function pause() {
    await session_backend.cancelDownload().catch(() => {});
    setPaused(true);
  }

  async function cancel() {
    await session_backend.cancelDownload().catch(() => {});
    await session_backend.clearPendingJob().catch(() => {});
    sends.current += 1;
    setPaused(false);
    setLastRequest(null);
    setProgress(null);
  }

  function done() {
    sends.current += 1;
    setProgress(null);
    setLastRequest(null);
    props.onClear();
  }

  function reveal() {
    if (runFolder !== null) session_backend.revealDir(runFolder).catch(() => {});
  }

  const rows: ReviewRow[] = useMemo(() => {
    if (!reviewOpen) return [];
    if (isSearch) {
      const name = ownerName ? t.download.ownerFlickrSearch(ownerName) : t.download.flickrSearch;
      return [{ id: "search", name, total: selected.size, saved: 0 }];
    }
    return selected_albums({ albums, selected }).map((a) => ({
      id: a.id,
      name: a.title,
      total: a.photos,
      saved: estimates.get(a.id)?.alreadySaved ?? 0,
    }));
    // eslint-disable-next-line react-hooks/preserve-manual-memoization -- `t` is use_texts's, which the compiler, not reading the name as a hook's, takes for a value that may change
  }, [reviewOpen, isSearch, ownerName, t, selected, albums, estimates]);

  if (face === "running" || face === "paused") {
    return (
      <ProgressFace
        progress={progress}
        paused={paused}
        folder={runFolder}
        canResume={progress?.done === true && !active}
        onPause={pause}
        onResume={resend}
        onCancel={cancel}
      />
    );
  }
  if (face === "finished" && progress) {
    return (
      <FinishedFace
        progress={progress}
        isSearch={isSearch}
        folder={runFolder}
        managerName={file_manager_name(navigator.userAgent)}
        canTryAgain={lastRequest !== null}
        busy={active}
        onReveal={reveal}
        onTryAgain={resend}
        onDone={done}
      />
    );
  }

  const selectedAlbumCount = isSearch ? 0 : selected_albums({ albums, selected }).length;
  const setsStr = isSearch
    ? t.download.setsPhotos(selected.size, fmt(selected.size))
    : t.download.setsPhotosets(selectedAlbumCount, fmt(selectedAlbumCount));

  return (
    <>
      <IdleFace
        folder={folder}
        isSearch={isSearch}
        selectedCount={selected.size}
        itemCount={itemCount}
        chosenSize={chosenSize}
        sizeMenuOpen={sizeMenuOpen}
        runDisabled={selected.size === 0 || active}
        onChooseFolder={chooseFolder}
        onSelectAll={props.onSelectAll}
        onClear={props.onClear}
        onToggleSizeMenu={() => setSizeMenuOpen((open) => !open)}
        onCloseSizeMenu={() => setSizeMenuOpen(false)}
        onChooseSize={(size) => {
          setChosenSize(size);
          setSizeMenuOpen(false);
        }}
        onRunBackup={runBackup}
      />
      {reviewOpen && (
        <ReviewDialog
          setsStr={setsStr}
          dir={folder ?? ""}
          rows={rows}
          onClose={() => setReviewOpen(false)}
          onStart={startBackup}
          startDisabled={active}
        />
      )}
    </>
  );
}
