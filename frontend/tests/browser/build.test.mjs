import { readdir, readFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { equal, equalDeep, ok } from "./assert.mjs";
import { test } from "./harness.mjs";
import { albums, signed_in } from "./main-fixtures.mjs";

const dist = resolve(dirname(fileURLToPath(import.meta.url)), "../../../dist");

async function files(dir, prefix = "") {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    if (entry.isDirectory()) out.push(...(await files(join(dir, entry.name), `${prefix}${entry.name}/`)));
    else out.push(prefix + entry.name);
  }
  return out.sort();
}

// The faces the page ships: Latin and Latin Extended of each weight and style.
const faces = [
  ...[400, 500, 600, 700].map((w) => `hanken-grotesk-%s-${w}-normal`),
  "instrument-serif-%s-400-normal",
  "instrument-serif-%s-400-italic",
  ...[400, 500].map((w) => `geist-mono-%s-${w}-normal`),
];
const font_files = faces.flatMap((f) => ["latin", "latin-ext"].map((s) => `fonts/${f.replace("%s", s)}.woff2`)).sort();

test("build: dist holds exactly the page, one script, one style sheet, the mark, the font sheet and its fonts", async () => {
  const list = await files(dist);
  equal(list.length, 5 + font_files.length, list.join(", "));
  const css = list.find((f) => /^assets\/index-[\w-]+\.css$/.test(f));
  const js = list.find((f) => /^assets\/index-[\w-]+\.js$/.test(f));
  ok(css && js, list.join(", "));
  equalDeep(
    list.filter((f) => f !== css && f !== js),
    ["css2", ...font_files, "index.html", "mark.svg"],
  );

  const html = await readFile(join(dist, "index.html"), "utf8");
  ok(html.startsWith("<!doctype html>"));
  ok(html.includes('<html lang="en">'));
  ok(html.includes(`<script type="module" crossorigin src="/${js}"></script>`), "script tag");
  ok(html.includes(`<link rel="stylesheet" crossorigin href="/${css}">`), "style sheet link");
  // Relative, so it is asked of whatever origin serves the page.
  ok(
    html.includes(
      '<link rel="stylesheet" href="css2?family=Hanken+Grotesk:wght@400;500;600;700&amp;family=Instrument+Serif:ital@0;1&amp;family=Geist+Mono:wght@400;500&amp;display=swap" />',
    ),
  );
  ok(!html.includes('rel="preconnect"'));
  ok(!/https?:/.test(html), "an outside address in the page");
  ok(!/<script(?![^>]*\bsrc=)/.test(html), "no inline script");
  ok(!html.includes('rel="icon"'));

  const mark = await readFile(join(dist, "mark.svg"), "utf8");
  ok(mark.includes('viewBox="78 41 850 850"'));
  ok(mark.includes('<title id="title">Tarnwick</title>'));

  // Every font file has its rule, swapped in when it arrives, for its range only.
  const sheet = await readFile(join(dist, "css2"), "utf8");
  const rules = sheet.match(/@font-face\s*\{[^}]*\}/g) ?? [];
  equal(rules.length, font_files.length);
  for (const file of font_files) {
    const rule = rules.find((r) => r.includes(`url(${file})`));
    ok(rule, `no rule for ${file}`);
    ok(rule.includes("font-display: swap;"), rule);
    ok(rule.includes("format('woff2')"), rule);
    const range = file.includes("latin-ext") ? "unicode-range: U+0100-02BA," : "unicode-range: U+0000-00FF,";
    ok(rule.includes(range), rule);
    const [, weight, style] = file.match(/-(\d00)-(normal|italic)\.woff2$/);
    ok(rule.includes(`font-weight: ${weight};`) && rule.includes(`font-style: ${style};`), rule);
    const head = (await readFile(join(dist, file))).subarray(0, 4).toString("latin1");
    equal(head, "wOF2", file);
  }
  ok(!/https?:/.test(sheet), "an outside address in the font sheet");
});

test("build: the page loads the mark, its fonts and its photos and runs with nothing from outside", async ({
  open,
  origin,
}) => {
  const { page, requests } = await open({
    answers: { get_consent: { value: "2026-06-29" }, restore_session: { value: null } },
  });
  await page.locator(".login-icon").waitFor();
  await page.waitForFunction(() => document.querySelector(".login-icon").naturalWidth > 0);
  await page.waitForFunction(() => [...document.querySelectorAll(".login-strip img")].every((i) => i.naturalWidth > 0));
  const outside = requests.filter((r) => !r.startsWith(origin));
  equalDeep(outside, []);
  equal(requests.filter((r) => r.startsWith(`${origin}/seed/`)).length, 6);
  ok(
    requests.includes(
      `${origin}/css2?family=Hanken+Grotesk:wght@400;500;600;700&family=Instrument+Serif:ital@0;1&family=Geist+Mono:wght@400;500&display=swap`,
    ),
  );
});

test("build: on the main screen at 1100 px the three families load and Run backup stays beside the folder chip", async ({
  open,
}) => {
  const { page } = await open({ answers: { ...signed_in, list_albums: { value: albums("own", 4) } } });
  await page.locator('.tile[data-id="own0"]').waitFor();
  await page.locator(".run-btn").waitFor();
  const loaded = await page.evaluate(async () => {
    await document.fonts.ready;
    return [
      ...new Set([...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, ""))),
    ].sort();
  });
  equalDeep(loaded, ["Geist Mono", "Hanken Grotesk", "Instrument Serif"]);
  const [chip, run] = await Promise.all(
    [".folder-chip", ".run-btn"].map((s) => page.locator(s).evaluate((e) => e.getBoundingClientRect().toJSON())),
  );
  ok(run.top < chip.bottom && chip.top < run.bottom, `chip ${JSON.stringify(chip)}, run ${JSON.stringify(run)}`);
});
