import { vi } from "vitest";
import { install_fake_shell } from "../browser/fake-shell.js";

export interface FakeControl {
  calls: { cmd: string; args: Record<string, unknown> }[];
  answer(cmd: string, spec: unknown): void;
  waiting(cmd: string): number;
  resolve(cmd: string, value: unknown): void;
  reject(cmd: string, error: unknown): void;
  emit(event: string, payload: unknown): void;
  listening(event: string): number;
}

declare global {
  interface Window {
    __fake: FakeControl;
  }
}

/** A new page life: fresh modules (language, state) over a freshly scripted shell. */
export function fresh_page(config: Parameters<typeof install_fake_shell>[0] = {}): FakeControl {
  vi.resetModules();
  install_fake_shell(config);
  return window.__fake;
}

/** Lets every pending promise callback run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
}

export const commands = (fake: FakeControl) => fake.calls.map((c) => c.cmd);
