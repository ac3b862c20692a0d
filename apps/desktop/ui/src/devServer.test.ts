import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import config from "../vite.config";

describe("development server", () => {
  it("listens where the shell's development URL points", () => {
    const shell = JSON.parse(readFileSync(new URL("../src-shell/shell.json", import.meta.url), "utf8")) as {
      build: { devUrl: string };
    };
    const url = new URL(shell.build.devUrl);
    expect(url.protocol).toBe("http:");
    expect(config.server).toMatchObject({ port: Number(url.port), strictPort: true });
  });
});
