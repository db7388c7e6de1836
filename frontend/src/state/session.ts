// Answers to calls made before a sign-out must never reach the next member's
// screen. Every call whose answer belongs to a member goes through
// `session_backend`, whose calls belong to the session they were made in: once a
// sign-out has reset the page, an answer (or failure) to an older call is dropped
// and never settles. The sign-out itself, the run store and the terms acceptance
// call the back end directly.

import { backend, type Backend } from "../backend";

let generation = 0;

/** The number of sign-outs completed so far; calls remember it when they start. */
export function session_generation(): number {
  return generation;
}

/** Marks the end of a session; called by the sign-out reset, in the same step. */
export function end_session(): void {
  generation += 1;
}

/**
 * Runs `call` and settles with its outcome only while no sign-out has completed
 * since it started. A dropped answer is handed to `discard`, so that resources
 * it holds (a subscription) can be released.
 */
export function in_session<T>(call: () => Promise<T>, discard?: (value: T) => void): Promise<T> {
  const started = generation;
  return new Promise<T>((resolve, reject) => {
    call().then(
      (value) => {
        if (started === generation) resolve(value);
        else discard?.(value);
      },
      (error) => {
        if (started === generation) reject(error);
      },
    );
  });
}

type AnyMethod = (...args: never[]) => Promise<unknown>;

function scoped(): Backend {
  const out: Record<string, AnyMethod> = {};
  for (const [name, method] of Object.entries(backend) as [string, AnyMethod][]) {
    const discard = name === "onDownloadProgress" ? (unlisten: unknown) => (unlisten as () => void)() : undefined;
    out[name] = (...args) => in_session(() => method(...args), discard);
  }
  return out as unknown as Backend;
}

export const session_backend: Backend = scoped();
