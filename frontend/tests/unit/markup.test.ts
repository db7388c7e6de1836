import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { expect, it } from "vitest";

const src = join(__dirname, "../../src");

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sources(path) : /\.tsx?$/.test(name) ? [path] : [];
  });
}

// Text from outside (titles, names, queries, error texts) must never be parsed as
// markup; the two terms points are the only texts of our own that carry it.
it("markup is inserted only for the two terms points", () => {
  const uses = sources(src).flatMap((file) => {
    const lines = readFileSync(file, "utf8").split("\n");
    return lines
      .filter((line) => /dangerouslySetInnerHTML|innerHTML|outerHTML|insertAdjacentHTML|document\.write/.test(line))
      .map((line) => `${relative(src, file)}: ${line.trim()}`);
  });
  expect(uses).toEqual([
    "screens/ConsentScreen.tsx: <li dangerouslySetInnerHTML={{ __html: t.consent.point1 }} />",
    "screens/ConsentScreen.tsx: <li dangerouslySetInnerHTML={{ __html: t.consent.point2 }} />",
  ]);
});
