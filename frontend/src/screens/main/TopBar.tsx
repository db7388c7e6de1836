// The main screen's title bar: navigation, the search field, the member, the
// language, sign-out and, since the window has no native frame, its buttons.

import { Icon } from "../../components/Icon";
import { LanguageSwitch } from "../../components/LanguageSwitch";
import { WindowControls } from "../../components/WindowControls";
import { use_texts } from "../../i18n";
import { useAppState } from "../../state/app";
import {
  lookup_member,
  main_store,
  pick_user,
  search_for,
  set_logout_delay,
  set_mode,
  set_value,
  show_self,
  useMainState,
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
  const user = useAppState((s) => s.signedInUser);
  const avatarUrl = useAppState((s) => s.avatarUrl);
  const recentUsers = useAppState((s) => s.recentUsers);
  const recentSearches = useAppState((s) => s.recentSearches);
  const viewKind = useMainState((s) => s.view.kind);
  const mode = useMainState((s) => s.mode);
  const value = useMainState((s) => s.value);
  const looking = useMainState((s) => s.looking);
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
