import { beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n";
import { fake } from "../test/fakeShell";
import { useUiStore } from "./uiStore";

vi.mock("../shell", async () => (await import("../test/fakeShell")).shellModule);

const dbError = { kind: "db", message: "db: database is locked", details: null };

beforeEach(async () => {
  fake.reset();
  useUiStore.setState(useUiStore.getInitialState(), true);
  await i18n.changeLanguage("en");
});

function answerSettings(values: Record<string, string | null>) {
  fake.answerWith("settings_get", (args) => values[args.key as string] ?? null);
}

describe("uiStore.hydrate", () => {
  it.each([
    [{ theme: '"dark"', lang: '"pt-br"' }, "dark", "pt-BR"],
    [{ theme: "light", lang: "pt-br" }, "light", "pt-BR"],
    [{ theme: null, lang: null }, "system", "en"],
    [{ theme: '"system"', lang: '"fr"' }, "system", "en"],
  ])("reads %j", async (settings, theme, locale) => {
    answerSettings(settings);
    await useUiStore.getState().hydrate();
    expect(useUiStore.getState()).toMatchObject({ theme, locale, hydrated: true });
    expect(i18n.language).toBe(locale);
    expect(fake.calls).toEqual([
      { cmd: "settings_get", args: { key: "theme" } },
      { cmd: "settings_get", args: { key: "lang" } },
    ]);
  });

  it("runs once", async () => {
    answerSettings({ theme: '"dark"' });
    await useUiStore.getState().hydrate();
    await useUiStore.getState().hydrate();
    expect(fake.calls).toHaveLength(2);
  });

  it("keeps the defaults when the reads fail, and still hydrates", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.fail("settings_get", dbError);
    await useUiStore.getState().hydrate();
    expect(useUiStore.getState()).toMatchObject({ theme: "system", locale: "en", hydrated: true });
    expect(warn.mock.calls).toEqual([
      ["ui.hydrate: settings_get(theme) failed", dbError],
      ["ui.hydrate: settings_get(lang) failed", dbError],
    ]);
  });
});

describe("uiStore setters", () => {
  it("setTheme stores the quoted word and keeps the theme when the write fails", async () => {
    fake.answer("settings_set", null);
    await useUiStore.getState().setTheme("dark");
    expect(fake.calls).toEqual([{ cmd: "settings_set", args: { key: "theme", value: '"dark"' } }]);

    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.fail("settings_set", dbError);
    await useUiStore.getState().setTheme("light");
    expect(useUiStore.getState().theme).toBe("light");
    expect(warn).toHaveBeenCalledWith("ui.setTheme: settings_set failed", dbError);
  });

  it("setLocale switches the language first and stores the settings form", async () => {
    fake.answer("settings_set", null);
    await useUiStore.getState().setLocale("pt-BR");
    expect(useUiStore.getState().locale).toBe("pt-BR");
    expect(i18n.language).toBe("pt-BR");
    expect(fake.calls).toEqual([{ cmd: "settings_set", args: { key: "lang", value: '"pt-br"' } }]);

    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.fail("settings_set", dbError);
    await useUiStore.getState().setLocale("en");
    expect(useUiStore.getState().locale).toBe("en");
    expect(warn).toHaveBeenCalledWith("ui.setLocale: settings_set failed", dbError);
  });

  it("toggles the sidebar and the palette without native calls", () => {
    const s = useUiStore.getState();
    s.toggleSidebar();
    s.setCommandPaletteOpen(true);
    expect(useUiStore.getState()).toMatchObject({ sidebarCollapsed: true, commandPaletteOpen: true });
    useUiStore.getState().toggleSidebar();
    expect(useUiStore.getState().sidebarCollapsed).toBe(false);
    expect(fake.calls).toEqual([]);
  });
});
