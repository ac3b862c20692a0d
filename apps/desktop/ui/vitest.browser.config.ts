import { defineConfig } from "vitest/config";

// Browser tests drive the built page in Debian's chromium; they need no transform of the app.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/browser/**/*.test.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
