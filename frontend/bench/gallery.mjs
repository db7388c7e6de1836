// The gallery's page benchmark: the built page in Debian's Chromium with the
// fake shell, as the browser flows run it. It prints figures (medians of five
// runs, each in a fresh browser context) and judges them against the targets;
// it is not a test and never fails on a slow machine.
//
//   npm run build && npm run bench:gallery [-- --runs N]
//
// DIST=<folder> measures another build of the page (say, of an earlier commit).
//
// Covers are JPEGs drawn at the start and served by the local server that
// serves the page, in a few proportions, so they load without the network and
// move the tiles as a member's real covers do.

import { loadavg } from "node:os";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launch_browser, open_page, serve } from "../tests/browser/harness.mjs";
import { albums, signed_in } from "../tests/browser/main-fixtures.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.env.DIST ?? resolve(here, "../../dist"));
const runs_arg = process.argv.indexOf("--runs");
const runs = runs_arg > 0 ? Number(process.argv[runs_arg + 1]) : 5;

// ---- generated covers ------------------------------------------------------

// Flickr's "z" covers are JPEGs 640 px on the long side, in the photos' own
// proportions, most of 60 to 150 KB. These are drawn once in the browser (a
// gradient under grain, so they weigh what a photo does) and served by the
// local server under a new address for every album, as a member's are.
const cover_ratios = [1.5, 0.75, 1.333, 1, 1.778, 0.667, 1.25, 2];
let covers = [];

function draw_covers_in_page(ratios) {
  const encode = async ([i, ar]) => {
    const canvas = document.createElement("canvas");
    canvas.width = ar >= 1 ? 640 : Math.round(640 * ar);
    canvas.height = ar >= 1 ? Math.round(640 / ar) : 640;
    const g = canvas.getContext("2d");
    const fill = g.createLinearGradient(0, 0, canvas.width, canvas.height);
    fill.addColorStop(0, `hsl(${i * 45}, 60%, 40%)`);
    fill.addColorStop(1, `hsl(${i * 45 + 90}, 50%, 70%)`);
    g.fillStyle = fill;
    g.fillRect(0, 0, canvas.width, canvas.height);
    const pixels = g.getImageData(0, 0, canvas.width, canvas.height);
    let seed = i + 1;
    for (let p = 0; p < pixels.data.length; p += 4) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      const grain = ((seed >> 16) % 48) - 24;
      for (let c = 0; c < 3; c++) pixels.data[p + c] += grain;
    }
    g.putImageData(pixels, 0, 0);
    const blob = await new Promise((done) => canvas.toBlob(done, "image/jpeg", 0.85));
    return [...new Uint8Array(await blob.arrayBuffer())];
  };
  return Promise.all([...ratios.entries()].map(encode));
}

async function draw_covers() {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    covers = (await page.evaluate(draw_covers_in_page, cover_ratios)).map((bytes) => Buffer.from(bytes));
  } finally {
    await context.close();
  }
}

function serve_cover(req, res) {
  const m = /^\/cover\/\d+\/(\d+)\.jpg$/.exec(new URL(req.url, "http://x").pathname);
  if (!m) return false;
  res.writeHead(200, { "content-type": "image/jpeg", "cache-control": "max-age=3600" });
  res.end(covers[Number(m[1]) % covers.length]);
  return true;
}

// ---- in the page -----------------------------------------------------------

/**
 * Settles the held `list_albums` with the list and follows the frames: `drawn`
 * is the end of the first frame that shows real tiles; with `settle`, `settled`
 * is the frame after which the tiles in view last moved, once every image in
 * view has come in and nothing moved for a second.
 */
function answer_in_page({ list, settle }) {
  return new Promise((done) => {
    const content = document.querySelector(".content");
    const after_frame = (fn) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => fn(performance.now());
        channel.port2.postMessage(0);
      });
    const in_view = () => {
      const view = content.getBoundingClientRect();
      let sig = "";
      let complete = true;
      for (const row of content.querySelectorAll(".gallery .g-row")) {
        const r = row.getBoundingClientRect();
        if (r.top > view.bottom) break;
        if (r.bottom < view.top) continue;
        for (const tile of row.children) {
          const b = tile.getBoundingClientRect();
          sig += `${b.x | 0},${b.y | 0},${b.width | 0},${b.height | 0};`;
          const img = tile.querySelector("img");
          if (img && !img.complete) complete = false;
        }
      }
      return { sig, complete };
    };
    const start = performance.now();
    window.__fake.resolve("list_albums", list);
    let drawn = null;
    let last_sig = null;
    let moved = null;
    const frame = () =>
      after_frame((now) => {
        if (drawn === null) {
          if (!document.querySelector(".gallery .tile:not(.placeholder)")) return frame();
          drawn = now;
          if (!settle) return done({ drawn: drawn - start });
        }
        const { sig, complete } = in_view();
        if (sig !== last_sig) {
          last_sig = sig;
          moved = now;
        }
        if ((complete && now - moved > 1000) || now - start > 20000) {
          return done({ drawn: drawn - start, settled: moved - start });
        }
        frame();
      });
    frame();
  });
}

/** A click on one tile, up to the end of the frame that shows it selected. */
function select_in_page(id) {
  return new Promise((done) => {
    const tile = document.querySelector(`.tile[data-id="${id}"]`);
    const start = performance.now();
    tile.click();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () =>
        done({ ms: performance.now() - start, selected: tile.isConnected && tile.classList.contains("sel") });
      channel.port2.postMessage(0);
    });
  });
}

/**
 * Scrolls the content `step` views per frame from the top, to the bottom or
 * to the fraction `until` of its height; gives the frame times and whether the
 * tile `last_id` was drawn at the bottom.
 */
function scroll_in_page({ last_id, step, until }) {
  return new Promise((done) => {
    const content = document.querySelector(".content");
    content.scrollTop = 0;
    const frames = [];
    let last = null;
    const tick = (t) => {
      if (last !== null) frames.push(t - last);
      last = t;
      const end = content.scrollHeight * until - 1;
      if (content.scrollTop + content.clientHeight >= Math.min(end, content.scrollHeight - 1)) {
        return done({ frames, bottom: document.querySelector(`.tile[data-id="${last_id}"]`) !== null });
      }
      content.scrollTop += Math.round(content.clientHeight * step);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

// ---- the cases -------------------------------------------------------------

let origin;
let browser;
let run_no = 0;

function album_list(n, with_covers) {
  const run = ++run_no;
  return albums("al", n).map((a, i) => ({
    ...a,
    videos: i % 3,
    is_virtual: i % 50 === 0,
    cover_url: with_covers ? `${origin}/cover/${run}/${i}.jpg` : null,
  }));
}

/** A fresh page at the loading stage of the own view, its album list held. */
async function loading_page() {
  const opened = await open_page(browser, origin, { answers: { ...signed_in, list_albums: { defer: true } } });
  await opened.fake.waitForHeld("list_albums");
  await opened.page.locator(".loading-stage").first().waitFor({ state: "visible", timeout: 10000 });
  return opened;
}

async function load_case(n, with_covers, after) {
  const { page, context } = await loading_page();
  try {
    const list = album_list(n, with_covers);
    const figures = await page.evaluate(answer_in_page, { list, settle: with_covers });
    if (after) Object.assign(figures, await after(page, list));
    return figures;
  } finally {
    await context.close();
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${Math.round(x)} ms`;

async function main() {
  const load_before = loadavg()[0];
  const served = await serve(dist, serve_cover);
  origin = served.origin;
  browser = await launch_browser();
  await draw_covers();
  const samples = {};
  const add = (key, value) => (samples[key] ??= []).push(value);
  let bottom_reached = true;
  let selection_shown = true;

  for (let r = 0; r < runs; r++) {
    add("drawn20", (await load_case(20, false)).drawn);
    // The click comes once the answer's own work (fade-ins, the bar's first calls) is over.
    const big = await load_case(2000, false, async (page) => {
      await page.waitForTimeout(1000);
      return page.evaluate(select_in_page, "al7");
    });
    add("drawn2000", big.drawn);
    add("select2000", big.ms);
    selection_shown &&= big.selected;
    const c20 = await load_case(20, true);
    add("covers20", c20.drawn);
    add("settled20", c20.settled);
    // A view a frame is the scroll bar dragged down; an eighth of one, a fling
    // a member can still look at, over the first quarter of the albums.
    const c2000 = await load_case(2000, true, async (page, list) => ({
      drag: await page.evaluate(scroll_in_page, { last_id: list.at(-1).id, step: 1, until: 1 }),
      fling: await page.evaluate(scroll_in_page, { last_id: list.at(-1).id, step: 1 / 8, until: 1 / 4 }),
    }));
    add("covers2000", c2000.drawn);
    add("settled2000", c2000.settled);
    for (const pace of ["drag", "fling"]) {
      const { frames } = c2000[pace];
      add(`${pace}_long`, frames.filter((f) => f > 50).length);
      add(`${pace}_worst`, Math.max(...frames));
      add(`${pace}_frames`, frames.length);
    }
    bottom_reached &&= c2000.drag.bottom;
    process.stderr.write(`run ${r + 1}/${runs} done\n`);
  }
  await browser.close();
  served.server.close();

  const m = Object.fromEntries(Object.entries(samples).map(([k, v]) => [k, median(v)]));
  const verdict = (good) => (good ? "met" : "NOT met");
  console.log(`gallery benchmark, medians of ${runs} (Chromium, fake shell, window 1100 x 760)`);
  // Figures from a busy machine are long across the board; the load says how busy it was.
  console.log(`  machine load (1 min) before / after: ${load_before.toFixed(1)} / ${loadavg()[0].toFixed(1)}`);
  const kb = covers.map((c) => Math.round(c.length / 1024));
  const sizes = `${Math.min(...kb)} to ${Math.max(...kb)} KB`;
  console.log(`  covers: ${covers.length} JPEGs of ${sizes}, a new address per album`);
  console.log(`  answer -> drawn frame, 20 albums:               ${ms(m.drawn20)}`);
  console.log(`  answer -> drawn frame, 2,000 albums:            ${ms(m.drawn2000)}`);
  console.log(`  answer -> drawn frame, 20 albums with covers:   ${ms(m.covers20)}`);
  console.log(`  answer -> drawn frame, 2,000 with covers:       ${ms(m.covers2000)}`);
  console.log(`  covers settled, 20 albums:                      ${ms(m.settled20)}`);
  console.log(`  covers settled, 2,000 albums:                   ${ms(m.settled2000)}`);
  console.log(`  selection change at 2,000 tiles:                ${ms(m.select2000)}`);
  const scroll_line = (pace) =>
    `${m[`${pace}_long`]} frames > 50 ms (worst ${ms(m[`${pace}_worst`])}, ${m[`${pace}_frames`]} frames)`;
  console.log(`  scroll top to bottom, 2,000 tiles with covers,`);
  console.log(`    a view a frame (the scroll bar dragged):     ${scroll_line("drag")}`);
  console.log(`    an eighth of a view a frame (a fling),`);
  console.log(`    over the first quarter:                      ${scroll_line("fling")}`);
  console.log("targets (this run):");
  console.log(
    `  2,000 within 2x of 20, no covers:    ${(m.drawn2000 / m.drawn20).toFixed(2)}x  ${verdict(m.drawn2000 <= 2 * m.drawn20)}`,
  );
  console.log(
    `  2,000 within 2x of 20, with covers:  ${(m.covers2000 / m.covers20).toFixed(2)}x  ${verdict(m.covers2000 <= 2 * m.covers20)}`,
  );
  console.log(
    `  settled within 2x of 20's:           ${(m.settled2000 / m.settled20).toFixed(2)}x  ${verdict(m.settled2000 <= 2 * m.settled20)}`,
  );
  console.log(`  selection change under 50 ms:        ${verdict(m.select2000 < 50 && selection_shown)}`);
  console.log(
    `  no frame over 50 ms while scrolling: ${verdict(m.drag_long === 0 && m.fling_long === 0 && bottom_reached)}`,
  );
  if (!bottom_reached) console.log("  (the last tile was not drawn at the bottom of the scroll)");
  if (!selection_shown) console.log("  (the clicked tile did not show its selection)");
}

await main();
