// The main screen's title bar: navigation, the search field, the member, the
// language, sign-out and, since the window has no native frame, its buttons.

import { Icon } from "../../components/Icon";
import { LanguageSwitch } from "../../components/LanguageSwitch";
import { WindowControls } from "../../components/WindowControls";
import { use_texts } from "../../i18n";
import { use_app_state } from "../../state/app";
import {
  lookup_member,
  main_store,
  pick_user,
  search_for,
  set_logout_delay,
  set_mode,
  set_value,
  show_self,
  use_main_state,
} from "../../state/main";
import { initials, login_display_name } from "./member";
import { SearchBar } from "./SearchBar";
import { start_sign_out } from "./SignOutOverlay";

/**
 * The window is frameless everywhere, so the page draws its buttons on every
 * system but the Mac, whose own window buttons the user expects instead.
 */
export function shows_window_controls(user_agent: string): boolean {
  return !user_agent.includes("Mac");
}

const avatar_background = "linear-gradient(150deg,#3C4250,#1C2027)";

function sign_out() {
  if (main_store.get().logoutDelay !== null) return;
  start_sign_out(set_logout_delay);
}

export function TopBar() {
  const { t } = use_texts();
  const user = use_app_state((s) => s.signedInUser);
  const avatarUrl = use_app_state((s) => s.avatarUrl);
  const recentUsers = use_app_state((s) => s.recentUsers);
  const recentSearches = use_app_state((s) => s.recentSearches);
  const viewKind = use_main_state((s) => s.view.kind);
  const mode = use_main_state((s) => s.mode);
  const value = use_main_state((s) => s.value);
  const looking = use_main_state((s) => s.looking);
  const name = login_display_name(user);

  return (
    <header className="topbar" data-drag-region="true">
      {viewKind !== "self" && (
        <button
          type="button"
          className="icon-btn back-btn"
          title={t.topbar.back}
          aria-label={t.topbar.back}
          onClick={show_self}
        >
          <Icon name="back" size={17} />
        </button>
      )}
      <button type="button" className="brand" onClick={show_self}>
        <img src="/mark.svg" alt="" width={26} height={26} />
        <span>Tarnwick</span>
      </button>
      <SearchBar
        mode={mode}
        onSetMode={set_mode}
        value={value}
        onChange={set_value}
        onSubmitPhotos={search_for}
        onSubmitPeople={lookup_member}
        looking={looking}
        recentUsers={recentUsers}
        recentSearches={recentSearches}
        onPickUser={pick_user}
        onPickSearch={search_for}
      />
      <div className="me">
        {avatarUrl ? (
          <img className="me-avatar" src={avatarUrl} alt={name} />
        ) : (
          <span className="me-avatar" style={{ background: avatar_background }}>
            {initials(name)}
          </span>
        )}
        <span className="me-name">{name}</span>
      </div>
      <LanguageSwitch />
      <button
        type="button"
        className="icon-btn logout"
        title={t.topbar.logout}
        aria-label={t.topbar.logout}
        onClick={sign_out}
      >
        <Icon name="logout" size={16} />
      </button>
      {shows_window_controls(navigator.userAgent) && <WindowControls />}
    </header>
  );
}
