// The working screen's frame. It shows the signed-in member and the window's
// controls; the views, gallery and backup bar are drawn inside it.

import { LanguageSwitch } from "../components/LanguageSwitch";
import { WindowControls } from "../components/WindowControls";
import { use_app_state } from "../state/app";

export function MainScreen() {
  const user = use_app_state((s) => s.signedInUser);
  const name = user ? user.fullname || user.username : "";
  return (
    <div className="app">
      <header className="topbar" data-drag-region="true">
        <span className="brand">
          <img src="/mark.svg" alt="" width={26} height={26} />
          <span>Tarnwick</span>
        </span>
        <span className="me" style={{ marginLeft: "auto" }}>
          <span className="me-name">{name}</span>
        </span>
        <LanguageSwitch />
        <WindowControls />
      </header>
      <main className="content" />
    </div>
  );
}
