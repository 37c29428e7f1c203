import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import pkg from "./package.json" with { type: "json" };

// The build output is compiled into the executable, so the file names must be
// stable for identical sources (content hashes only) and every file must be
// referenced by an absolute path.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The version line in Settings is this package's own version.
  define: { __QV_VERSION__: JSON.stringify(pkg.version) },
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2021",
    rolldownOptions: {
      output: {
        // The on-demand dialog module is published as "dist-js-<hash>.js".
        chunkFileNames: (chunk) =>
          chunk.name === "nativeOpen" ? "assets/dist-js-[hash].js" : "assets/[name]-[hash].js",
      },
    },
  },
});
