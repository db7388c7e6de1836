// The browser suite's small runner: it serves the built page, starts Debian's
// Chromium through playwright-core and runs each registered flow in a fresh
// browser context with the fake shell injected.

import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { basename, extname, join, normalize, resolve } from "node:path";
import { chromium } from "playwright-core";
import { install_fake_shell } from "./fake-shell.js";

const tests = [];

/**
 * How long a flow waits for what the page should do before it fails: every
 * wait, click and navigation of a page opened here. A loaded two-core machine
 * can hold a page up for tens of seconds; the waits poll, so a passing flow
 * goes on at once and only a failing one takes this long.
 */
export const FAILURE_BOUND = 60000;

/** Registers a flow: fn({ page, fake, context, requests, open }) */
export function test(name, fn) {
  tests.push({ name, fn });
}

const types = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
};

/** The content type the shell gives a file of dist (the font sheet has no extension). */
function content_type(file) {
  if (basename(file) === "css2") return "text/css";
  return types[extname(file)] ?? "application/octet-stream";
}

/**
 * Serves dist the way the shell does: unknown paths get the page. `extra`, when
 * given, answers a request first and returns true when it did.
 */
export async function serve(dist, extra = null) {
  const root = resolve(dist);
  const server = createServer(async (req, res) => {
    if (extra && extra(req, res)) return;
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    let file = normalize(join(root, path));
    if (!file.startsWith(root)) file = join(root, "index.html");
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file");
    } catch {
      file = join(root, "index.html");
    }
    const body = await readFile(file);
    res.writeHead(200, { "content-type": content_type(file) });
    res.end(body);
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// A 1 x 1 PNG stands in for every placeholder photo the program would make.
const pixel = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

/** Test-side handle on the page's fake shell. */
export class Fake {
  constructor(page) {
    this.page = page;
  }
  calls(cmd) {
    return this.page.evaluate((c) => window.__fake.calls.filter((x) => !c || x.cmd === c), cmd ?? null);
  }
  async commands() {
    return (await this.calls()).map((c) => c.cmd);
  }
  /** Waits until cmd has been called at least `count` times. */
  async waitForCall(cmd, count = 1) {
    await this.page.waitForFunction(
      ([c, n]) => window.__fake.calls.filter((x) => x.cmd === c).length >= n,
      [cmd, count],
    );
  }
  /** Waits until a call of cmd is held open by a { defer: true } answer. */
  async waitForHeld(cmd) {
    await this.page.waitForFunction((c) => window.__fake.waiting(c) > 0, cmd);
  }
  async resolve(cmd, value = null) {
    await this.waitForHeld(cmd);
    await this.page.evaluate(([c, v]) => window.__fake.resolve(c, v), [cmd, value]);
  }
  async reject(cmd, error) {
    await this.waitForHeld(cmd);
    await this.page.evaluate(([c, e]) => window.__fake.reject(c, e), [cmd, error]);
  }
  answer(cmd, spec) {
    return this.page.evaluate(([c, s]) => window.__fake.answer(c, s), [cmd, spec]);
  }
  emit(event, payload) {
    return this.page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
  }
}

/**
 * A fresh context and page with the fake shell. options: answers, languages,
 * storage (see fake-shell.js); fonts: "abort" to fail the page's own font
 * requests; photos: "abort" to fail the page's own "/seed/…" photo requests
 * (else a small stand-in image answers, as the program would); goto:
 * false to stay on about:blank; viewport; userAgent.
 */
export async function open_page(browser, origin, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1100, height: 760 },
    ...(options.userAgent ? { userAgent: options.userAgent } : {}),
  });
  context.setDefaultTimeout(FAILURE_BOUND);
  const requests = [];
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    requests.push(url.href);
    if (url.origin === origin) {
      const font = url.pathname === "/css2" || url.pathname.startsWith("/fonts/");
      if (font && options.fonts === "abort") return route.abort();
      if (url.pathname.startsWith("/seed/")) {
        if (options.photos === "abort") return route.abort();
        return route.fulfill({ status: 200, contentType: "image/png", body: pixel });
      }
      return route.continue();
    }
    // Nothing may leave the machine.
    return route.abort();
  });
  await context.addInitScript(install_fake_shell, {
    answers: options.answers ?? {},
    languages: options.languages,
    storage: options.storage,
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  if (options.goto !== false) await page.goto(origin + "/");
  return { context, page, fake: new Fake(page), requests, errors };
}

function with_timeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what}: timed out after ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

/** Debian's Chromium, headless, as the flows and the page benchmark run it. */
export function launch_browser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    // playwright-core gives every launch a fresh temporary profile.
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export async function run({ dist, filter }) {
  const { server, origin } = await serve(dist);
  const browser = await launch_browser();
  let passed = 0;
  let failed = 0;
  const chosen = tests.filter((t) => !filter || t.name.includes(filter));
  for (const t of chosen) {
    const opened = [];
    const open = async (options) => {
      const o = await open_page(browser, origin, options);
      opened.push(o);
      return o;
    };
    try {
      // Ends a flow that hangs where none of its own waits bounds it.
      await with_timeout(t.fn({ open, origin }), 3 * FAILURE_BOUND, t.name);
      const page_errors = opened.flatMap((o) => o.errors);
      if (page_errors.length) throw new Error(`page error: ${page_errors[0].message}`);
      passed += 1;
      console.log(`ok   ${t.name}`);
    } catch (e) {
      failed += 1;
      console.log(
        `FAIL ${t.name}\n     ${String(e?.stack ?? e)
          .split("\n")
          .slice(0, 6)
          .join("\n     ")}`,
      );
    } finally {
      for (const o of opened) await o.context.close().catch(() => {});
    }
  }
  await browser.close();
  server.close();
  if (chosen.length === 0) {
    console.log("no browser tests matched");
    failed += 1;
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0;
}
