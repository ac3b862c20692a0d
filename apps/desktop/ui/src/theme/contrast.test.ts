// Every text and icon colour the screens put on a theme surface, button or badge, measured
// from the stylesheet's own tokens in both themes (WCAG 2 contrast, AA for text: 4.5:1).
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { PROVIDER_CHART_TOKENS } from "../screens/cost/costMath";

type Rgb = [number, number, number];

/** The light tokens (":root") and the dark ones (".dark", over the light) of the stylesheet. */
function parseThemeTokens(text: string): { light: Record<string, string>; dark: Record<string, string> } {
  const block = (selector: string) => {
    const start = text.indexOf(`${selector} {`);
    if (start < 0) throw new Error(`no ${selector} block`);
    const body = text.slice(start, text.indexOf("}", start));
    return Object.fromEntries([...body.matchAll(/--([\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
  };
  const light = block(":root");
  return { light, dark: { ...light, ...block(".dark") } };
}

/** A bare "h s% l%" token as sRGB in 0..1. */
function hslTriple(token: string): Rgb {
  const [h, s, l] = token.split(/\s+/).map((part) => parseFloat(part)) as [number, number, number];
  const a = (s / 100) * Math.min(l / 100, 1 - l / 100);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return l / 100 - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
  };
  return [f(0), f(8), f(4)];
}

/** `top` at opacity `alpha` over `below`. */
const over = (top: Rgb, alpha: number, below: Rgb): Rgb => top.map((c, i) => c * alpha + below[i]! * (1 - alpha)) as Rgb;

function luminance(rgb: Rgb): number {
  const [r, g, b] = rgb.map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)) as Rgb;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrastRatio(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

const css = readFileSync(new URL("../styles/index.css", import.meta.url), "utf8");
const themes = parseThemeTokens(css);
const AA_TEXT = 4.5;

// A surface: a token, or a token laid with an opacity over another surface (bg-warning/10 on a card).
type Surface = string | { tint: string; alpha: number; on: string };

function surface(tokens: Record<string, string>, s: Surface): Rgb {
  if (typeof s === "string") return hslTriple(tokens[s]!);
  return over(hslTriple(tokens[s.tint]!), s.alpha, surface(tokens, s.on));
}

const PLAIN = ["background", "card", "popover", "muted"];
const TEXTS = ["foreground", "muted-foreground", "primary", "destructive", "success", "warning"];

// [text token, surface]: every text colour on every plain surface, each fill with its own
// foreground (hovered ones too), and the tinted boxes the screens draw.
const PAIRS: Array<[string, Surface]> = [
  ...TEXTS.flatMap((text) => PLAIN.map((s): [string, Surface] => [text, s])),
  ["card-foreground", "card"],
  ["popover-foreground", "popover"],
  ...["primary", "secondary", "accent", "destructive", "success", "warning"].map(
    (fill): [string, Surface] => [`${fill}-foreground`, fill],
  ),
  ["primary-foreground", { tint: "primary", alpha: 0.9, on: "background" }],
  ["destructive-foreground", { tint: "destructive", alpha: 0.9, on: "background" }],
  ["muted-foreground", { tint: "muted", alpha: 0.4, on: "background" }],
  ["foreground", { tint: "primary", alpha: 0.05, on: "card" }],
  ["foreground", { tint: "primary", alpha: 0.1, on: "background" }],
  ["muted-foreground", { tint: "primary", alpha: 0.1, on: "background" }],
  ["destructive", { tint: "destructive", alpha: 0.1, on: "background" }],
  ["destructive", { tint: "destructive", alpha: 0.1, on: "card" }],
  ["warning", { tint: "warning", alpha: 0.1, on: "card" }],
  ["foreground", { tint: "warning", alpha: 0.1, on: "card" }],
  ["foreground", { tint: "warning", alpha: 0.1, on: "popover" }],
  ["success", { tint: "success", alpha: 0.15, on: "card" }],
  ["destructive", { tint: "destructive", alpha: 0.15, on: "card" }],
  ["warning", { tint: "warning", alpha: 0.15, on: "card" }],
  // The toasts' coloured variants.
  ...["success", "primary", "warning", "destructive"].map(
    (tone): [string, Surface] => [tone, { tint: tone, alpha: 0.1, on: "popover" }],
  ),
  ["terminal-fg", "terminal-bg"],
];

const name = (s: Surface) => (typeof s === "string" ? s : `${s.tint}/${s.alpha * 100} on ${s.on}`);
const CASES = (["light", "dark"] as const).flatMap((theme) =>
  PAIRS.map(([text, s]) => [theme, text, name(s), s] as const),
);

describe("theme contrast", () => {
  it("reads both themes from the stylesheet", () => {
    expect(Object.keys(themes.light).length).toBeGreaterThanOrEqual(28);
    expect(themes.dark.background).not.toBe(themes.light.background);
  });

  it.each(CASES)("%s: %s on %s reaches 4.5:1", (theme, text, _name, s) => {
    const tokens = themes[theme];
    expect(contrastRatio(hslTriple(tokens[text]!), surface(tokens, s))).toBeGreaterThanOrEqual(AA_TEXT);
  });

  // The chart's legend writes each agent's name in its line colour.
  it.each(["light", "dark"] as const)("%s: every agent's chart colour reads on the card", (theme) => {
    const tokens = themes[theme];
    const weak = Object.entries(PROVIDER_CHART_TOKENS)
      .map(([provider, token]) => [provider, contrastRatio(hslTriple(tokens[token.slice(2)]!), hslTriple(tokens.card!))] as const)
      .filter(([, ratio]) => !(ratio >= AA_TEXT));
    expect(weak).toEqual([]);
  });

  it("gives the seven agents hues at least 30 degrees apart", () => {
    const hues = Object.values(PROVIDER_CHART_TOKENS).map((token) => parseFloat(themes.light[token.slice(2)]!));
    expect(hues).toHaveLength(7);
    for (const theme of ["light", "dark"] as const) {
      expect(Object.values(PROVIDER_CHART_TOKENS).map((token) => parseFloat(themes[theme][token.slice(2)]!))).toEqual(hues);
    }
    const close = hues.flatMap((a, i) =>
      hues.slice(i + 1).filter((b) => Math.min(Math.abs(a - b), 360 - Math.abs(a - b)) < 30).map((b) => [a, b]),
    );
    expect(close).toEqual([]);
  });

  it.each([
    ["white on black", "0 0% 100%", "0 0% 0%", 21],
    ["a colour on itself", "199 89% 48%", "199 89% 48%", 1],
    ["the old white on light-theme primary", "0 0% 100%", "199 89% 48%", 2.85],
  ])("measures %s", (_name, a, b, expected) => {
    expect(contrastRatio(hslTriple(a), hslTriple(b))).toBeCloseTo(expected, 2);
  });
});
