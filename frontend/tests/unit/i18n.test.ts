import { beforeEach, describe, expect, it, vi } from "vitest";
import { de } from "../../src/i18n/de";
import { en } from "../../src/i18n/en";
import { format_number, initial_language, size_label, storage_key, texts_for, type LanguageCode } from "../../src/i18n";
import { ja } from "../../src/i18n/ja";
import { placeholders, schema, type Plural, type RawTable } from "../../src/i18n/schema";

describe("language at page load", () => {
  const cases: [string, string | null, string[] | undefined, string | undefined, LanguageCode][] = [
    ["stored choice wins over the browser", "de", ["ja-JP"], "ja-JP", "de"],
    ["first supported primary tag", null, ["fr-FR", "de-AT", "en-US"], "fr-FR", "de"],
    ["nothing supported falls back to English", null, ["zh-CN", "pt-BR"], "zh-CN", "en"],
    ["upper-case tag", null, ["JA"], "JA", "ja"],
    ["unknown stored value is ignored", "fr", ["ja", "en"], "ja", "ja"],
    ["stored value must match exactly", "DE", ["en-GB"], "en-GB", "en"],
    ["empty list uses the single language", null, [], "de-CH", "de"],
    ["no languages at all", null, undefined, undefined, "en"],
    ["region-only part is not a match", null, ["x-ja"], "x-ja", "en"],
  ];
  it.each(cases)("%s", (_name, stored, languages, language, expected) => {
    expect(initial_language(stored, languages, language)).toBe(expected);
  });
});

describe("numbers and size labels", () => {
  const numbers: [LanguageCode, number, string][] = [
    ["en", 1234567, "1,234,567"],
    ["ja", 1234567, "1,234,567"],
    ["de", 1234567, "1.234.567"],
    ["de", 999, "999"],
    ["en", 0, "0"],
  ];
  it.each(numbers)("fmt in %s of %d", (code, n, expected) => {
    expect(format_number(code, n)).toBe(expected);
  });

  const sizes: [LanguageCode, string, string][] = [
    ["ja", "Large 2048", "大 2048"],
    ["de", "Large 2048", "Groß 2048"],
    ["de", "Medium 640", "Mittel 640"],
    ["ja", "Original", "オリジナル"],
    ["de", "Small", "Klein"],
    ["en", "Large 1600", "Large 1600"],
    ["de", "Huge 9", "Huge 9"],
  ];
  it.each(sizes)("sizeLabel in %s of %s", (code, label, expected) => {
    expect(size_label(code, label)).toBe(expected);
  });
});

describe("texts with counts", () => {
  const fmt = format_number;
  it.each([
    ["en", 1, "Run backup · 1 photo"],
    ["en", 1234, "Run backup · 1,234 photos"],
    ["de", 1234, "Backup starten · 1.234 Fotos"],
    ["de", 1, "Backup starten · 1 Foto"],
    ["en", 0, "Run backup · 0 photos"],
    ["ja", 1, "バックアップ実行 · 1 枚"],
    ["ja", 5, "バックアップ実行 · 5 枚"],
  ] as [LanguageCode, number, string][])("runBackupPhotos in %s for %d", (code, count, expected) => {
    expect(texts_for(code).download.runBackupPhotos(count, fmt(code, count))).toBe(expected);
  });

  it("tileVideos shows plain digits and takes its form from the same count", () => {
    const t = texts_for("en");
    expect(t.gallery.tileVideos(1200)).toBe(" · 1200 videos");
    expect(t.gallery.tileVideos(1)).toBe(" · 1 video");
    expect(t.gallery.tileCount(1200, fmt("en", 1200))).toBe("1,200 photos");
  });

  it("fills placeholders by name, whatever their order in the text", () => {
    expect(texts_for("ja").gallery.showingOf("20", "1,000")).toBe("1,000 件中 20 件を表示中");
    expect(texts_for("en").gallery.showingOf("20", "1,000")).toBe("Showing 20 of 1,000");
  });

  it("texts with only a formatted count have one form", () => {
    expect(texts_for("en").resume.subPhotos("1")).toBe("1 photos");
    expect(texts_for("en").band.photosets("—")).toBe("— photosets");
  });

  it("a filled value is never expanded again", () => {
    expect(texts_for("en").topbar.lookupFailed("{error} <b>x</b>")).toBe("Lookup failed: {error} <b>x</b>");
  });

  it("two-part texts are joined by an empty line", () => {
    expect(texts_for("en").updater.updateBody("2.0.0", "")).toBe(
      "Tarnwick 2.0.0 is available.\n\nDownload and install it now? The app will restart.",
    );
  });
});

describe("the three tables", () => {
  const tables: [string, RawTable][] = [
    ["en", en],
    ["de", de],
    ["ja", ja],
  ];
  const forms = (entry: string | Plural) => (typeof entry === "string" ? [entry] : [entry.one, entry.other]);
  const sorted = (list: string[]) => [...new Set(list)].sort();

  it.each(tables)("%s has exactly the sections and keys of the schema", (_code, table) => {
    expect(Object.keys(table)).toEqual(Object.keys(schema));
    for (const section of Object.keys(schema) as (keyof typeof schema)[]) {
      expect(Object.keys(table[section]), section).toEqual(Object.keys(schema[section]));
    }
  });

  it.each(tables)("%s uses the same placeholders per key as English, and only declared ones", (code, table) => {
    for (const section of Object.keys(schema) as (keyof typeof schema)[]) {
      const keys = schema[section] as Record<string, readonly string[]>;
      for (const key of Object.keys(keys)) {
        const entry = (table[section] as Record<string, string | Plural>)[key];
        const english = (en[section] as Record<string, string | Plural>)[key];
        const declared = keys[key].filter((a) => a !== "#count").map((a) => a.replace("#", ""));
        for (const form of forms(entry)) {
          expect(sorted(placeholders(form)), `${code} ${section}.${key}`).toEqual(
            sorted(forms(english).flatMap(placeholders)),
          );
          expect(sorted(placeholders(form)), `${code} ${section}.${key}`).toEqual(sorted(declared));
        }
      }
    }
  });

  it.each(tables.filter(([c]) => c !== "ja"))("%s has both forms exactly where a count picks one", (code, table) => {
    for (const section of Object.keys(schema) as (keyof typeof schema)[]) {
      const keys = schema[section] as Record<string, readonly string[]>;
      for (const key of Object.keys(keys)) {
        const counted = keys[key].some((a) => a.startsWith("#"));
        const entry = (table[section] as Record<string, string | Plural>)[key];
        expect(typeof entry === "object", `${code} ${section}.${key}`).toBe(counted);
      }
    }
  });

  it.each(tables)("%s carries markup only in the two terms points", (code, table) => {
    for (const [section, keys] of Object.entries(table)) {
      for (const [key, entry] of Object.entries(keys as Record<string, string | Plural>)) {
        const markup = forms(entry).some((f) => /<\/?[a-z]/i.test(f));
        const allowed = section === "consent" && (key === "point1" || key === "point2");
        expect(markup, `${code} ${section}.${key}`).toBe(allowed);
      }
    }
  });
});

describe("choosing a language", () => {
  beforeEach(() => {
    vi.resetModules();
    localStorage.clear();
  });

  it("stores a new choice and tells the screens; the current one writes nothing", async () => {
    const mod = await import("../../src/i18n");
    expect(mod.get_locale()).toBe("en");
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    mod.setLocale("en");
    expect(setItem).not.toHaveBeenCalled();
    mod.setLocale("ja");
    expect(localStorage.getItem(storage_key)).toBe("ja");
    expect(mod.current_texts().boot.loading).toBe("読み込み中…");
    setItem.mockRestore();
  });

  it("a failing storage write still changes the language", async () => {
    const mod = await import("../../src/i18n");
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    mod.setLocale("de");
    expect(mod.get_locale()).toBe("de");
    setItem.mockRestore();
  });

  it("an unknown stored value is left in place at load", async () => {
    localStorage.setItem(storage_key, "fr");
    const mod = await import("../../src/i18n");
    expect(mod.get_locale()).toBe("en");
    expect(localStorage.getItem(storage_key)).toBe("fr");
  });
});
