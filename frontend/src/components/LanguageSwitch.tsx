import { useState } from "react";
import { language_names, supported_languages, use_texts } from "../i18n";
import { Icon } from "./Icon";

export function LanguageSwitch() {
  const { t, locale, setLocale } = use_texts();
  const [open, setOpen] = useState(false);
  return (
    <div className="lang-switch">
      <button
        type="button"
        className="icon-btn"
        title={t.common.language}
        aria-label={t.common.language}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="globe" size={16} />
      </button>
      {open && (
        <>
          <div className="lang-backdrop" onClick={() => setOpen(false)} />
          <div className="lang-menu" role="menu">
            {supported_languages.map((code) => (
              <button
                key={code}
                type="button"
                role="menuitemradio"
                aria-checked={code === locale}
                className={code === locale ? "lang-item on" : "lang-item"}
                data-lang={code}
                onClick={() => {
                  setLocale(code);
                  setOpen(false);
                }}
              >
                <span className="lang-item-label">{language_names[code]}</span>
                {code === locale && <Icon name="check" size={14} />}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
