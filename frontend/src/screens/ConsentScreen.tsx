import { useState } from "react";
import { backend } from "../backend";
import { LanguageSwitch } from "../components/LanguageSwitch";
import { Spinner } from "../components/Spinner";
import { WindowControls } from "../components/WindowControls";
import { error_text } from "../errors";
import { use_texts } from "../i18n";
import { current_terms_version } from "../state/app";
import { session_backend } from "../state/session";

const legal_pages = [
  { page: "terms", key: "linkTerms" },
  { page: "privacy", key: "linkPrivacy" },
  { page: "copyright", key: "linkCopyright" },
] as const;

export function ConsentScreen({ onAccept }: { onAccept: () => void }) {
  const { t } = use_texts();
  const [agreed, setAgreed] = useState(false);
  const [accepting, setAccepting] = useState(false);
  const [consentError, setConsentError] = useState<string | null>(null);

  async function accept() {
    if (!agreed || accepting) return;
    setAccepting(true);
    setConsentError(null);
    try {
      // The terms belong to no member: a sign-out meanwhile must not swallow the answer and
      // leave this screen waiting for good.
      await backend.acceptTos(current_terms_version);
    } catch (e) {
      setConsentError(error_text(e));
      setAccepting(false);
      return;
    }
    // Stays "accepting" until the next screen replaces this one.
    onAccept();
  }

  return (
    <div className="consent" data-drag-region="true">
      <div className="screen-lang">
        <LanguageSwitch />
      </div>
      <div className="consent-titlebar">
        <WindowControls />
      </div>
      <div className="consent-card">
        <img className="consent-icon" src="/mark.svg" alt="Tarnwick" width={52} height={52} />
        <h1 className="consent-title serif">{t.consent.title}</h1>
        <p className="consent-sub">{t.consent.sub}</p>
        <ul className="consent-points">
          {/* The two points are our own texts with inline emphasis; nothing else is inserted as markup. */}
          <li dangerouslySetInnerHTML={{ __html: t.consent.point1 }} />
          <li dangerouslySetInnerHTML={{ __html: t.consent.point2 }} />
        </ul>
        <div className="consent-links">
          {legal_pages.map(({ page, key }, i) => (
            <span key={page} className="consent-link-wrap">
              {i > 0 && (
                <span className="consent-dot" aria-hidden="true">
                  ·
                </span>
              )}
              <button
                type="button"
                className="consent-link"
                data-page={page}
                onClick={() => {
                  session_backend.openLegal(page).catch(() => {});
                }}
              >
                {t.consent[key]}
              </button>
            </span>
          ))}
        </div>
        <label className="consent-check">
          <input type="checkbox" checked={agreed} disabled={accepting} onChange={(e) => setAgreed(e.target.checked)} />
          <span>{t.consent.checkbox}</span>
        </label>
        {consentError !== null && <p className="login-error">{consentError}</p>}
        <div className="consent-actions">
          <button
            type="button"
            className="btn-text"
            disabled={accepting}
            onClick={() => {
              session_backend.quit().catch(() => {});
            }}
          >
            {t.consent.quit}
          </button>
          <button type="button" className="btn-primary" disabled={!agreed || accepting} onClick={accept}>
            {accepting && <Spinner small />}
            <span>{t.consent.agree}</span>
          </button>
        </div>
      </div>
    </div>
  );
}
