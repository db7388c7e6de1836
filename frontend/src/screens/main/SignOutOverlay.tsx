// The overlay shown while a sign-out from the top bar is under way. Placeholder until the
// sign-out flow lands.

export interface SignOutOverlayProps {
  /** The delay chosen for this sign-out, in milliseconds, or null when none is under way. */
  logoutDelay: number | null;
}

export function SignOutOverlay(_props: SignOutOverlayProps) {
  return null;
}

/**
 * The top bar's sign-out button action. Sets `logoutDelay` through `setDelay`, waits, then signs
 * out. Placeholder until the sign-out flow lands.
 */
export function start_sign_out(_setDelay: (ms: number | null) => void): void {}
