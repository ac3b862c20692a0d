import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readFileSync } from "node:fs";

// The footer shows the program's own version, the one the shell configuration carries.
const shellConfig = JSON.parse(readFileSync(new URL("./src-shell/shell.json", import.meta.url), "utf8")) as {
  version: string;
};

export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: { __APP_VERSION__: JSON.stringify(shellConfig.version) },
  // The shell serves the build from its own origin at "/", so absolute asset paths work.
  base: "/",
  // Debug builds of the desktop can load the page from here (the shell's development URL).
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Default 4 KiB inlining: the smallest font subset becomes a data: URL in the
    // stylesheet, which the shell's policy allows (font-src data:).
    target: "es2022",
    // One character beyond Latin-1 makes the engine hold a whole script as 16-bit text
    // (twice its size, for as long as the page lives); escaped, every chunk stays 8-bit.
    rolldownOptions: { output: { charset: "ascii" } },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    restoreMocks: true,
  },
});
