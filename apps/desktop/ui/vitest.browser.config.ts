import { defineConfig } from "vitest/config";

// Browser tests drive the built page in Debian's chromium; they need no transform of the app.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/browser/**/*.test.ts"],
    // Limits for a hang, not for a busy machine: a wait ends when its state is there.
    testTimeout: 30_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 10_000 } },
    fileParallelism: false,
  },
});
