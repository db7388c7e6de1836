// The decorative photo strip at the foot of the sign-in screen. Its seeds carry
// the local date, so the photos change once a day. The program answers "/seed/…"
// on the page's own origin from photographs it carries.

export interface StripSlot {
  width: number;
  height: number;
  flex: number;
}

export const login_strip_photos: readonly StripSlot[] = [
  { width: 420, height: 300, flex: 1.4 },
  { width: 300, height: 320, flex: 0.9 },
  { width: 440, height: 300, flex: 1.5 },
  { width: 360, height: 300, flex: 1.1 },
  { width: 300, height: 320, flex: 0.95 },
  { width: 420, height: 300, flex: 1.3 },
];

function two(n: number): string {
  return String(n).padStart(2, "0");
}

/** The local date as YYYY-MM-DD. */
export function today_text(now: Date): string {
  return `${String(now.getFullYear()).padStart(4, "0")}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

/** The address of slot `n` (1 to 6) for the given day. */
export function strip_photo_url(n: number, slot: StripSlot, today: string): string {
  return `/seed/tarnwick-login-${n}-${today}/${slot.width}/${slot.height}`;
}

/** The soft gradient a slot shows until (or instead of) its photo. */
export function strip_tint(n: number): "mint" | "peach" | "pink" {
  if (n % 3 === 0) return "mint";
  if (n % 2 === 0) return "peach";
  return "pink";
}
