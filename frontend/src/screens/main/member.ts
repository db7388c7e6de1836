// How a member is labelled where there is no picture: two letters and a colour.

/** "?" for no name, the first two characters of a single word, else first and last initials. */
export function initials(name: string): string {
  const words = name
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "");
  if (words.length === 0) return "?";
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return (words[0].charAt(0) + words[words.length - 1].charAt(0)).toUpperCase();
}

export const member_colours = ["#FF7AB6", "#7C9CFF", "#52CFA6", "#FFB454", "#C792EA", "#FF8A65"] as const;

/** The menu's colours go by place in the list, not by member. */
export const menu_colours = member_colours.slice(0, 5);

/**
 * A member's colour from their nsid, the same on every visit. The hash is kept
 * unsigned: a signed overflow would give a negative index for long nsids.
 */
export function member_colour(nsid: string): string {
  let h = 0;
  for (let i = 0; i < nsid.length; i++) {
    h = (Math.imul(h, 31) + nsid.charCodeAt(i)) >>> 0;
  }
  return member_colours[h % member_colours.length];
}

/** A signed-in member's name as shown. */
export function login_display_name(user: { fullname: string; username: string } | null): string {
  return user ? user.fullname || user.username : "";
}

/** A viewed member's name as shown. */
export function member_display_name(user: { realname: string; username: string }): string {
  return user.realname || user.username;
}
