// The page's three typefaces, self-hosted: the build writes the files and the style sheet that
// the page asks for by the name web-font services use ("css2?family=…"), relative to the page,
// so whatever serves the page serves its faces and no other host is asked.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";

type Face = { style: "normal" | "italic"; weight: number };

export const fontFamilies: { pkg: string; family: string; faces: Face[] }[] = [
  {
    pkg: "hanken-grotesk",
    family: "Hanken Grotesk",
    faces: [400, 500, 600, 700].map((weight) => ({ style: "normal", weight })),
  },
  {
    pkg: "instrument-serif",
    family: "Instrument Serif",
    faces: [
      { style: "normal", weight: 400 },
      { style: "italic", weight: 400 },
    ],
  },
  {
    pkg: "geist-mono",
    family: "Geist Mono",
    faces: [400, 500].map((weight) => ({ style: "normal", weight })),
  },
];

// English and German need no more; Japanese text falls back to the system's CJK face.
const subsets = ["latin-ext", "latin"];

// The request the page makes; the query only names what the sheet holds.
export const fontSheetName = "css2";
export const fontSheetQuery =
  "?family=Hanken+Grotesk:wght@400;500;600;700&family=Instrument+Serif:ital@0;1&family=Geist+Mono:wght@400;500&display=swap";

export function fontSheet(modules: string): Plugin {
  return {
    name: "tarnwick-font-sheet",
    apply: "build",
    generateBundle() {
      const rules: string[] = [];
      for (const { pkg, family, faces } of fontFamilies) {
        const dir = join(modules, "@fontsource", pkg);
        const ranges = JSON.parse(readFileSync(join(dir, "unicode.json"), "utf8")) as Record<string, string>;
        for (const { style, weight } of faces) {
          for (const subset of subsets) {
            const file = `${pkg}-${subset}-${weight}-${style}.woff2`;
            this.emitFile({ type: "asset", fileName: `fonts/${file}`, source: readFileSync(join(dir, "files", file)) });
            rules.push(
              `/* ${subset} */\n@font-face {\n  font-family: '${family}';\n  font-style: ${style};\n` +
                `  font-weight: ${weight};\n  font-display: swap;\n  src: url(fonts/${file}) format('woff2');\n` +
                `  unicode-range: ${ranges[subset]};\n}\n`,
            );
          }
        }
      }
      this.emitFile({ type: "asset", fileName: fontSheetName, source: rules.join("") });
    },
  };
}
