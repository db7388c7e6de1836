// The page's lint: the language's own recommended rules, TypeScript's, and the
// rules of hooks, which catch renders that are not pure and effects that miss a
// dependency. Formatting is Prettier's alone (`npm run format`).
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig, globalIgnores } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

export default defineConfig([
  globalIgnores(["node_modules/"]),
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}", "tests/unit/**/*.{ts,tsx}"],
    extends: [reactHooks.configs.flat.recommended],
    languageOptions: { globals: globals.browser },
  },
  {
    // The browser flows and the benchmark run in Node and hand functions to the page.
    files: ["tests/browser/**/*.{js,mjs}", "bench/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ["*.ts", "*.js"],
    languageOptions: { globals: globals.node },
  },
]);
