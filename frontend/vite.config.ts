import { loadEnv, type Plugin } from "vite";
import { defineConfig } from "vitest/config";

// Production addresses of the outside services the page loads from. A build for
// the stand-in server overrides them with VITE_FONT_BASE / VITE_PHOTO_BASE.
const defaultFontBase = "https://fonts.googleapis.com";
const defaultFontFileBase = "https://fonts.gstatic.com";
const defaultPhotoBase = "https://picsum.photos";

const fontQuery =
  "/css2?family=Hanken+Grotesk:wght@400;500;600;700&family=Instrument+Serif:ital@0;1&family=Geist+Mono:wght@400;500&display=swap";

function trimSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, process.cwd(), "VITE_");
  const fontBase = trimSlash(env.VITE_FONT_BASE || defaultFontBase);
  // A self-hosted font service usually serves its files from the same origin.
  const fontFileBase = trimSlash(
    env.VITE_FONT_FILE_BASE || (env.VITE_FONT_BASE ? fontBase : defaultFontFileBase),
  );
  const photoBase = trimSlash(env.VITE_PHOTO_BASE || defaultPhotoBase);

  const fontLinks: Plugin = {
    name: "tarnwick-font-links",
    transformIndexHtml(html) {
      return html
        .replaceAll("%FONT_BASE%", fontBase)
        .replaceAll("%FONT_FILE_BASE%", fontFileBase)
        .replaceAll("%FONT_QUERY%", fontQuery.replaceAll("&", "&amp;"));
    },
  };

  return {
    plugins: [fontLinks],
    define: {
      __PHOTO_BASE__: JSON.stringify(photoBase),
    },
    esbuild: { jsx: "automatic" },
    build: {
      outDir: "../dist",
      emptyOutDir: true,
      // Exactly the page, one script, one style sheet and the mark.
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
