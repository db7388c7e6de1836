// The search field of the top bar: a photo search across Flickr or a member
// lookup, with a menu of the recent ones while the field is focused and empty.

import { useEffect, useRef, useState, type FormEvent, type MouseEvent } from "react";
import { Icon } from "../../components/Icon";
import { Spinner } from "../../components/Spinner";
import { use_texts } from "../../i18n";
import type { RecentUser } from "../../types";
import type { SearchMode } from "../../state/main";
import { initials, member_display_name, menu_colours } from "./member";

export interface SearchBarProps {
  mode: SearchMode;
  onSetMode: (mode: SearchMode) => void;
  value: string;
  onChange: (text: string) => void;
  onSubmitPhotos: (text: string) => void;
  onSubmitPeople: (text: string) => void;
  looking: boolean;
  recentUsers: RecentUser[];
  recentSearches: string[];
  onPickUser: (user: RecentUser) => void;
  onPickSearch: (text: string) => void;
}

/** How long the menu stays after the field loses focus, so a press on it still lands. */
export const blur_close_ms = 140;

export function SearchBar(props: SearchBarProps) {
  const { mode, value, looking, recentUsers, recentSearches } = props;
  const { t } = use_texts();
  const [focused, setFocused] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const field = useRef<HTMLInputElement>(null);

  const cancelClose = () => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };
  useEffect(() => cancelClose, []);

  const people = mode === "people";
  const menuOpen = focused && value.trim() === "" && (people ? recentUsers.length > 0 : recentSearches.length > 0);

  function submit(e: FormEvent) {
    e.preventDefault();
    const text = value.trim();
    if (text === "" || looking) return;
    if (people) props.onSubmitPeople(text);
    else props.onSubmitPhotos(text);
  }

  // A press on the menu's free space keeps it open: the focus stays in (or
  // returns to) the field, so the next blur closes the menu again.
  function pressMenu(e: MouseEvent) {
    e.preventDefault();
    cancelClose();
    if (document.activeElement !== field.current) field.current?.focus();
  }

  // An entry acts on the press, before the field's blur could close the menu.
  function pick(e: MouseEvent, act: () => void) {
    e.stopPropagation();
    cancelClose();
    setFocused(false);
    act();
  }

  return (
    <form className="searchbar" onSubmit={submit}>
      <div className="search-toggle">
        <button type="button" className={people ? "seg" : "seg on"} onClick={() => props.onSetMode("photos")}>
          {t.search.photos}
        </button>
        <button type="button" className={people ? "seg on" : "seg"} onClick={() => props.onSetMode("people")}>
          {t.search.people}
        </button>
      </div>
      <input
        ref={field}
        type="text"
        value={value}
        placeholder={people ? t.search.placeholderPeople : t.search.placeholderPhotos}
        spellCheck={false}
        onChange={(e) => props.onChange(e.target.value)}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          cancelClose();
          closeTimer.current = setTimeout(() => {
            closeTimer.current = null;
            setFocused(false);
          }, blur_close_ms);
        }}
      />
      <button
        type="submit"
        className="search-go"
        title={t.search.searchTitle}
        aria-label={t.search.searchTitle}
        disabled={looking}
      >
        {looking ? <Spinner small /> : <Icon name="search" size={16} />}
      </button>
      {menuOpen && (
        <div className="search-menu" onMouseDown={pressMenu}>
          <div className="menu-title">{people ? t.search.recentPeople : t.search.recentSearches}</div>
          {people
            ? recentUsers.map((user, i) => (
                <button
                  type="button"
                  key={`${i}:${user.nsid}`}
                  className="menu-item"
                  onMouseDown={(e) => pick(e, () => props.onPickUser(user))}
                >
                  <span className="menu-avatar" style={{ background: menu_colours[i % menu_colours.length] }}>
                    {initials(member_display_name(user))}
                  </span>
                  <span className="menu-label">{member_display_name(user)}</span>
                  <span className="menu-sub">@{user.username}</span>
                </button>
              ))
            : recentSearches.map((query, i) => (
                <button
                  type="button"
                  key={`${i}:${query}`}
                  className="menu-item"
                  onMouseDown={(e) => pick(e, () => props.onPickSearch(query))}
                >
                  <span className="menu-ico">
                    <Icon name="search" size={15} />
                  </span>
                  <span className="menu-label">{query}</span>
                </button>
              ))}
        </div>
      )}
    </form>
  );
}
