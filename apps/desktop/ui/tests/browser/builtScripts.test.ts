import { readdirSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

const ASSETS = new URL("../../dist/assets/", import.meta.url).pathname;

describe("built scripts", () => {
  // The web engine keeps a script with any character past Latin-1 as 16-bit text, twice
  // its size; the build escapes such characters so every script stays 8-bit.
  it("hold ASCII only", () => {
    const scripts = readdirSync(ASSETS).filter((name) => name.endsWith(".js"));
    expect(scripts.length).toBeGreaterThan(0);
    const wide = scripts.filter((name) => /[^\x00-\x7f]/.test(readFileSync(ASSETS + name, "utf8")));
    expect(wide).toEqual([]);
  });
});
