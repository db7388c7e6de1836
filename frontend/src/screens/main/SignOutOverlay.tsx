// The sign-out from the top bar: a short overlay while the credentials are
// deleted, then the sign-out itself.

import { Spinner } from "../../components/Spinner";
import { use_texts } from "../../i18n";
import { finish_sign_out } from "../../state/app";
import { session_generation } from "../../state/session";

export interface SignOutOverlayProps {
  /** The delay chosen for this sign-out, in milliseconds, or null when none is under way. */
  logoutDelay: number | null;
}

export function SignOutOverlay({ logoutDelay }: SignOutOverlayProps) {
  const { t } = use_texts();
  if (logoutDelay === null) return null;
  return (
    <div className="logout-overlay">
      <div className="logout-card">
        <Spinner />
        <div className="logout-text">{t.topbar.deletingCredentials}</div>
        <div className="logout-track">
          <div className="logout-fill" style={{ animationDuration: `${logoutDelay}ms` }} />
        </div>
      </div>
    </div>
  );
}

/** Between 500 and 2800 ms, to the nearest whole millisecond (halves upward), for r in [0, 1). */
export function sign_out_delay(r: number): number {
  return 500 + Math.floor(r * 2300 + 0.5);
}

let under_way = false;

/**
 * The top bar's sign-out button action. Sets `logoutDelay` through `setDelay`,
 * waits, then signs out. A press while one is under way does nothing.
 */
export function start_sign_out(setDelay: (ms: number | null) => void): void {
  if (under_way) return;
  under_way = true;
  const delay = sign_out_delay(Math.random());
  const session = session_generation();
  setDelay(delay);
  setTimeout(() => {
    const done = () => {
      under_way = false;
      setDelay(null);
    };
    // Signed out meanwhile ("reauth_required"): a second sign-out would end the session of a
    // sign-in begun since.
    if (session_generation() !== session) return done();
    void finish_sign_out().finally(done);
  }, delay);
}
