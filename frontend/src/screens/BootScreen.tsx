import { use_texts } from "../i18n";

export function BootScreen() {
  const { t } = use_texts();
  return <div className="boot">{t.boot.loading}</div>;
}
