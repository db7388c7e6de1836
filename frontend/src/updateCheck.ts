// The update check runs once per page load beside the start calls. It asks the
// shell's updater for a newer signed package, asks the user in a native box and
// lets the updater install it; any failure is only a console warning, so the
// page goes on as if nothing was offered.

import { error_text } from "./errors";
import { current_texts } from "./i18n";
import { channel, invoke } from "./shell";

/** What the updater's check answers when a newer package is offered. */
interface UpdateOffer {
  rid: number;
  version: string;
  body?: string | null;
}

let update_check_started = false;

/** The notes paragraph of the question: empty for missing or blank notes. */
export function notes_part(body: unknown): string {
  if (typeof body !== "string") return "";
  const inner = body.trim();
  return inner === "" ? "" : `\n\n${inner}`;
}

/** Shows a native question box; true only when the OK button was pressed. */
async function ask(message: string, title: string, ok: string, cancel: string): Promise<boolean> {
  const answer = await invoke("plugin:dialog|message", {
    message,
    title,
    kind: "info",
    buttons: { OkCancelCustom: [ok, cancel] },
  });
  return answer === ok;
}

async function download_and_install(rid: number): Promise<void> {
  // The page shows no progress; the channel only has to exist for the updater.
  const events = channel<unknown>(() => {});
  try {
    await invoke("plugin:updater|download_and_install", { onEvent: events.id, rid });
  } finally {
    events.close();
  }
}

async function run_check(): Promise<void> {
  // The boxes keep the language that was current when the check began.
  const t = current_texts().updater;
  const offer = await invoke<UpdateOffer | null>("plugin:updater|check", {});
  if (offer === null || offer === undefined) return;

  if ((await invoke<boolean>("portable_mode")) === true) {
    if (await ask(t.portableBody(offer.version), t.available, t.downloadLabel, t.laterLabel)) {
      await invoke("open_portable_download");
    }
    return;
  }

  const question = t.updateBody(offer.version, notes_part(offer.body));
  if (!(await ask(question, t.available, t.updateNowLabel, t.laterLabel))) return;

  await download_and_install(offer.rid);

  try {
    await invoke("plugin:process|restart");
  } catch {
    // Installed but not restarted: the user has to reopen the program.
    await invoke("plugin:dialog|message", {
      message: t.installedBody,
      title: t.installedTitle,
      kind: "info",
    });
  }
}

export function check_for_update(): void {
  if (update_check_started) return;
  update_check_started = true;
  run_check().catch((error) => {
    console.warn(`[updater] check/install skipped: ${error_text(error)}`);
  });
}
