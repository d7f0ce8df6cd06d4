import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The build output becomes the program's compiled-in asset table, so its shape is fixed:
// one page, one stylesheet, the main module and the four binding modules it loads on demand.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "safari16",
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "tests/**/*.test.ts"],
  },
});
