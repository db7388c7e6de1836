// npm run test:browser [-- name-filter]: every *.test.mjs here, against ../dist.
import { readdir } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { run } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, "../../../dist");

for (const file of (await readdir(here)).filter((f) => f.endsWith(".test.mjs")).sort()) {
  await import(pathToFileURL(join(here, file)).href);
}
const ok = await run({ dist, filter: process.argv[2] });
process.exit(ok ? 0 : 1);
