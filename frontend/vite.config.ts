import { fileURLToPath } from "node:url";
import { loadEnv, type Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { fontSheet, fontSheetName, fontSheetQuery } from "./font-sheet";

// Production address of the outside service the page loads photos from. A build
// for the stand-in server overrides it with VITE_PHOTO_BASE.
const defaultPhotoBase = "https://picsum.photos";

function trimSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, process.cwd(), "VITE_");
  const photoBase = trimSlash(env.VITE_PHOTO_BASE || defaultPhotoBase);

  // Put in after the build's own pass over the page, which would try to bundle
  // the sheet: the build writes it itself (font-sheet.ts).
  const fontLink: Plugin = {
    name: "tarnwick-font-link",
    transformIndexHtml(html) {
      return html.replaceAll("%FONT_SHEET%", (fontSheetName + fontSheetQuery).replaceAll("&", "&amp;"));
    },
  };

  return {
    plugins: [fontLink, fontSheet(fileURLToPath(new URL("node_modules", import.meta.url)))],
    define: {
      __PHOTO_BASE__: JSON.stringify(photoBase),
    },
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
  };
});
