import { readdir, readFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { equal, equalDeep, ok } from "./assert.mjs";
import { test } from "./harness.mjs";

const dist = resolve(dirname(fileURLToPath(import.meta.url)), "../../../dist");

async function files(dir, prefix = "") {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    if (entry.isDirectory()) out.push(...(await files(join(dir, entry.name), `${prefix}${entry.name}/`)));
    else out.push(prefix + entry.name);
  }
  return out.sort();
}

test("build: dist holds exactly the page, one script, one style sheet and the mark", async () => {
  const list = await files(dist);
  equal(list.length, 4, list.join(", "));
  const css = list.find((f) => /^assets\/index-[\w-]+\.css$/.test(f));
  const js = list.find((f) => /^assets\/index-[\w-]+\.js$/.test(f));
  ok(css && js, list.join(", "));
  equalDeep(list.filter((f) => f !== css && f !== js), ["index.html", "mark.svg"]);

  const html = await readFile(join(dist, "index.html"), "utf8");
  ok(html.startsWith("<!doctype html>"));
  ok(html.includes('<html lang="en">'));
  ok(html.includes(`<script type="module" crossorigin src="/${js}"></script>`), "script tag");
  ok(html.includes(`<link rel="stylesheet" crossorigin href="/${css}">`), "style sheet link");
  ok(html.includes("/css2?family=Hanken+Grotesk:wght@400;500;600;700&amp;family=Instrument+Serif:ital@0;1&amp;family=Geist+Mono:wght@400;500&amp;display=swap"));
  equal((html.match(/rel="preconnect"/g) ?? []).length, 2);
  ok(!/<script(?![^>]*\bsrc=)/.test(html), "no inline script");
  ok(!html.includes('rel="icon"'));

  const mark = await readFile(join(dist, "mark.svg"), "utf8");
  ok(mark.includes('viewBox="78 41 850 850"'));
  ok(mark.includes('<title id="title">Tarnwick</title>'));
});

test("build: the page loads the mark and runs with nothing from outside but fonts and photos", async ({ open, origin }) => {
  const { page, requests } = await open({
    answers: { get_consent: { value: "2026-06-29" }, restore_session: { value: null } },
  });
  await page.locator(".login-icon").waitFor();
  await page.waitForFunction(() => document.querySelector(".login-icon").naturalWidth > 0);
  const outside = requests.filter((r) => !r.startsWith(origin) && !r.includes("/css2") && !r.includes("/seed/"));
  equalDeep(outside, []);
});
