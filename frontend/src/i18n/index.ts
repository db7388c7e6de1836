// The page's current language: chosen once at load, kept in Web Storage when the
// user picks one, and shared by every screen that is shown.

import { useSyncExternalStore } from "react";
import { de } from "./de";
import { en } from "./en";
import { ja } from "./ja";
import { compile, type Texts } from "./schema";

export type { Texts } from "./schema";

export type LanguageCode = "en" | "ja" | "de";

export const supported_languages: readonly LanguageCode[] = ["en", "ja", "de"];
export const default_language: LanguageCode = "en";

export const language_names: Record<LanguageCode, string> = {
  en: "English",
  ja: "日本語",
  de: "Deutsch",
};

export const number_locales: Record<LanguageCode, string> = {
  en: "en-US",
  ja: "ja-JP",
  de: "de-DE",
};

/** The first word of a size label, per language; English shows labels as they are. */
export const size_words: Partial<Record<LanguageCode, Record<string, string>>> = {
  ja: { Original: "オリジナル", Large: "大", Medium: "中", Small: "小" },
  de: { Original: "Original", Large: "Groß", Medium: "Mittel", Small: "Klein" },
};

export const storage_key = "tarnwick-lang";

const tables: Record<LanguageCode, Texts> = { en: compile(en), de: compile(de), ja: compile(ja) };

function is_supported(code: unknown): code is LanguageCode {
  return typeof code === "string" && (supported_languages as readonly string[]).includes(code);
}

/**
 * The language at page load: a stored choice when it is one of ours, else the
 * first of the browser's languages whose primary part we speak, else English.
 */
export function initial_language(
  stored: string | null,
  languages: readonly string[] | undefined,
  language: string | undefined,
): LanguageCode {
  if (is_supported(stored)) return stored;
  const preferred = languages && languages.length > 0 ? languages : language ? [language] : [];
  for (const entry of preferred) {
    const primary = entry.toLowerCase().split("-")[0];
    if (is_supported(primary)) return primary;
  }
  return default_language;
}

function read_stored(): string | null {
  try {
    return window.localStorage.getItem(storage_key);
  } catch {
    return null;
  }
}

function write_stored(code: LanguageCode): void {
  try {
    window.localStorage.setItem(storage_key, code);
  } catch {
    // The choice still holds for the rest of this page's life.
  }
}

let current: LanguageCode = initial_language(
  read_stored(),
  typeof navigator === "undefined" ? undefined : navigator.languages,
  typeof navigator === "undefined" ? undefined : navigator.language,
);
const listeners = new Set<() => void>();

export function get_locale(): LanguageCode {
  return current;
}

export function setLocale(code: LanguageCode): void {
  if (code === current || !is_supported(code)) return;
  current = code;
  write_stored(code);
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function texts_for(code: LanguageCode): Texts {
  return tables[code] ?? tables.en;
}

const number_formats = new Map<LanguageCode, Intl.NumberFormat>();

export function format_number(code: LanguageCode, value: number): string {
  let format = number_formats.get(code);
  if (!format) {
    format = new Intl.NumberFormat(number_locales[code]);
    number_formats.set(code, format);
  }
  return format.format(value);
}

export function size_label(code: LanguageCode, label: string): string {
  const [first, ...rest] = label.split(" ").filter((w) => w !== "");
  if (first === undefined) return label;
  const word = size_words[code]?.[first] ?? first;
  return [word, ...rest].join(" ");
}

/** The current table, read once, for code that is not a screen. */
export function current_texts(): Texts {
  return texts_for(current);
}

export interface TextsApi {
  t: Texts;
  fmt: (value: number) => string;
  sizeLabel: (label: string) => string;
  locale: LanguageCode;
  setLocale: (code: LanguageCode) => void;
}

const apis = new Map<LanguageCode, TextsApi>();

function api_for(code: LanguageCode): TextsApi {
  let api = apis.get(code);
  if (!api) {
    api = {
      t: texts_for(code),
      fmt: (value) => format_number(code, value),
      sizeLabel: (label) => size_label(code, label),
      locale: code,
      setLocale,
    };
    apis.set(code, api);
  }
  return api;
}

/** The current language's texts and formats; redraws the caller when it changes. */
export function use_texts(): TextsApi {
  // eslint-disable-next-line react-hooks/rules-of-hooks -- use_texts is a hook; its name is the page's own, which the rule reads as a plain function's
  const code = useSyncExternalStore(subscribe, get_locale, get_locale);
  return api_for(code);
}
