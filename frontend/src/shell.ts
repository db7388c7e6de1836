// The only module that touches the desktop shell's page-side global. Everything
// else reaches the back end through `backend` (backend.ts) or the helpers here.

export interface TarnwickShell {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  windowLabel: string;
  /** Called by the shell to deliver a callback's value. */
  __dispatch?(id: number, value: unknown): void;
}

declare global {
  interface Window {
    __TARNWICK__?: TarnwickShell;
  }
}

// Outside the desktop window (a plain browser) there is no shell; calls then
// fail with one line instead of throwing at load time.
const noShell = "the desktop shell is not available";

function shell(): TarnwickShell | undefined {
  return typeof window === "undefined" ? undefined : window.__TARNWICK__;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const s = shell();
  if (!s) return Promise.reject(noShell);
  try {
    return s.invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

export function window_label(): string {
  return shell()?.windowLabel ?? "main";
}

/** Sends one of the shell's window commands to the page's own window. */
export function window_command(name: string): Promise<unknown> {
  return invoke(`plugin:window|${name}`, { label: window_label() });
}

/**
 * Subscribes `handler` to a shell event; resolves with the function that ends
 * the subscription once the shell has registered it.
 */
export async function listen<P>(event: string, handler: (payload: P) => void): Promise<() => void> {
  const s = shell();
  if (!s) throw noShell;
  const callbackId = s.transformCallback((message) => {
    handler((message as { payload: P }).payload);
  });
  let eventId: unknown;
  try {
    eventId = await s.invoke("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: callbackId,
    });
  } catch (e) {
    s.unregisterCallback(callbackId);
    throw e;
  }
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    // Drop the callback first, so no event reaches a handler that has gone.
    s.unregisterCallback(callbackId);
    s.invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

/**
 * A callback channel for a command that reports as it goes (it takes the id as
 * an argument); `close` drops the callback once the command has settled.
 */
export function channel<T>(handler: (message: T) => void): { id: number; close: () => void } {
  const s = shell();
  if (!s) throw noShell;
  const id = s.transformCallback((message) => handler(message as T));
  return { id, close: () => s.unregisterCallback(id) };
}
