import { useState } from "react";
import { Icon } from "../components/Icon";
import { LanguageSwitch } from "../components/LanguageSwitch";
import { Spinner } from "../components/Spinner";
import { WindowControls } from "../components/WindowControls";
import { error_text } from "../errors";
import { use_texts } from "../i18n";
import { session_backend } from "../state/session";
import type { LoginUser } from "../types";
import { login_strip_photos, strip_photo_url, strip_tint, today_text } from "./loginStrip";

export function LoginScreen({ onLogin }: { onLogin: (user: LoginUser) => void }) {
  const { t } = use_texts();
  const [waiting, setWaiting] = useState(false);
  const [loginError, setLoginError] = useState<string | null>(null);
  // Taken at each draw, so a redraw after midnight asks for the new day's photos.
  const today = today_text(new Date());

  async function signIn() {
    if (waiting) return;
    setWaiting(true);
    setLoginError(null);
    try {
      // No time-out: the call stays open while the user approves in the browser.
      const user = await session_backend.login();
      onLogin(user);
    } catch (e) {
      setLoginError(error_text(e));
    } finally {
      setWaiting(false);
    }
  }

  return (
    <div className="login" data-drag-region="true">
      <div className="screen-lang">
        <LanguageSwitch />
      </div>
      <div className="login-titlebar">
        <WindowControls />
      </div>
      <div className="login-hero">
        <img className="login-icon" src="/mark.svg" alt="Tarnwick" width={62} height={62} />
        <h1 className="login-title">{t.login.title}</h1>
        <p className="login-sub">{t.login.sub}</p>
        <button type="button" className="btn-primary login-cta" disabled={waiting} onClick={signIn}>
          {waiting ? <Spinner /> : <Icon name="download" size={18} />}
          <span>{waiting ? t.login.waiting : t.login.cta}</span>
        </button>
        {waiting && <p className="login-note">{t.login.browserNote}</p>}
        {loginError !== null && <p className="login-error">{loginError}</p>}
      </div>
      <p className="login-features">{t.login.features}</p>
      <div className="login-strip" aria-hidden="true">
        {login_strip_photos.map((slot, i) => (
          <div key={i} className={`login-strip-slot tint-${strip_tint(i + 1)}`} style={{ flex: slot.flex }}>
            <img
              src={strip_photo_url(i + 1, slot, today)}
              alt=""
              loading="lazy"
              onError={(e) => {
                e.currentTarget.style.visibility = "hidden";
              }}
            />
          </div>
        ))}
      </div>
    </div>
  );
}
