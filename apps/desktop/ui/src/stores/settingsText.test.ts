import { describe, expect, it } from "vitest";
import { flagFromSetting, jsonQuote, langFromSetting, langToSetting, themeFromSetting } from "./settingsText";

describe("settings JSON text", () => {
  it.each([
    ['"light"', "light"],
    ["light", "light"],
    ['"dark"', "dark"],
    ["dark", "dark"],
    ['"system"', "system"],
    ['"Dark"', "system"],
    ["", "system"],
    [null, "system"],
  ])("theme %s reads as %s", (text, theme) => {
    expect(themeFromSetting(text)).toBe(theme);
  });

  it.each([
    ['"pt-br"', "pt-BR"],
    ["pt-br", "pt-BR"],
    ["pt-BR", "pt-BR"],
    ['"pt-BR"', "en"],
    ['"en"', "en"],
    ['"fr"', "en"],
    ["", "en"],
    [null, "en"],
  ])("lang %s reads as %s", (text, locale) => {
    expect(langFromSetting(text)).toBe(locale);
  });

  it.each([
    ["true", true],
    ['"true"', true],
    ["false", false],
    ['"false"', false],
    ["TRUE", false],
    ["1", false],
    [null, false],
  ])("flag %s reads as %s", (text, flag) => {
    expect(flagFromSetting(text)).toBe(flag);
  });

  it("writes the forms the settings command accepts", () => {
    expect(jsonQuote("dark")).toBe('"dark"');
    expect(langToSetting("pt-BR")).toBe('"pt-br"');
    expect(langToSetting("en")).toBe('"en"');
  });
});
