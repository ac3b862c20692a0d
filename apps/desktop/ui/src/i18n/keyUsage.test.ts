import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { expect, it } from "vitest";
import { en } from "./dictionaries/en";
import { flattenDictionary } from "./flatten";

const SRC = join(import.meta.dirname, "..");
const KEYS = new Set(flattenDictionary(en).map(([k]) => k));
// A literal that looks like a dictionary key: a quoted dotted path under one of the root groups.
const KEY_LITERAL = /["'`]((?:apps\.desktop|air_gapped|ollama|cookies|legal|app)\.[A-Za-z0-9_.]+)["'`]/g;

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

const known = (key: string) => KEYS.has(key) || KEYS.has(`${key}_one`) || KEYS.has(`${key}_other`);

it("every key written in the source exists in the dictionaries", () => {
  const missing: string[] = [];
  for (const file of sourceFiles(SRC)) {
    readFileSync(file, "utf8")
      .split("\n")
      .forEach((line, i) => {
        for (const [, key] of line.matchAll(KEY_LITERAL)) {
          // Prefixes that code completes (`...outcome_${x}`) end in "." or "_".
          if (/[._]$/.test(key) || known(key)) continue;
          missing.push(`${relative(SRC, file)}:${i + 1}  ${key}`);
        }
      });
  }
  if (missing.length > 0) console.error(`Keys not in the dictionaries:\n  ${missing.join("\n  ")}`);
  expect(missing).toEqual([]);
});
