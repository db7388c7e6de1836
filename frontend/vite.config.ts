import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { fontSheet, fontSheetName, fontSheetQuery } from "./font-sheet";

// Put in after the build's own pass over the page, which would try to bundle
// the sheet: the build writes it itself (font-sheet.ts).
const fontLink: Plugin = {
  name: "tarnwick-font-link",
  transformIndexHtml(html) {
    return html.replaceAll("%FONT_SHEET%", (fontSheetName + fontSheetQuery).replaceAll("&", "&amp;"));
  },
};

export default defineConfig({
  plugins: [fontLink, fontSheet(fileURLToPath(new URL("node_modules", import.meta.url)))],
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    // Exactly the page, one script, one style sheet, the mark and the fonts.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{ts,tsx}"],
  },
});
