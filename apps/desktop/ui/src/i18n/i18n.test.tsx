// @vitest-environment happy-dom
import { act, render, screen } from "@testing-library/react";
import { useTranslation } from "react-i18next";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { langFromSetting, langToSetting } from "../stores/settingsText";
import { changeLanguage, createTranslator, i18n, initialLocale, loadDictionary } from "./index";

afterEach(async () => {
  await changeLanguage("en");
});

// First in the file: nothing has asked for Portuguese yet.
it("parses another language only when it is chosen, and a later choice wins over a slower load", async () => {
  expect(i18n.hasResourceBundle("pt-BR", "translation")).toBe(false);
  const portuguese = changeLanguage("pt-BR");
  const english = changeLanguage("en");
  await Promise.all([portuguese, english]);
  expect(i18n.language).toBe("en");
  expect(i18n.hasResourceBundle("pt-BR", "translation")).toBe(true);
  await changeLanguage("pt-BR");
  expect(i18n.t("apps.desktop.nav.settings")).toBe("Configurações");
});

const en = i18n.getFixedT("en");
const pt = i18n.getFixedT("pt-BR");

describe("plurals", () => {
  beforeAll(() => loadDictionary("pt-BR"));

  it.each([
    ["en", 0, "No telemetry events queued"],
    ["en", 1, "1 telemetry event queued"],
    ["en", 2, "2 telemetry events queued"],
    ["pt-BR", 0, "Nenhum evento de telemetria na fila"],
    ["pt-BR", 1, "1 evento de telemetria na fila"],
    ["pt-BR", 2, "2 eventos de telemetria na fila"],
  ])("footer queue in %s for %i", (lng, count, text) => {
    expect(i18n.getFixedT(lng)("apps.desktop.footer.telemetry_queue", { count })).toBe(text);
  });

  it("counts 0 as one in Portuguese and as other in English when there is no zero text", () => {
    expect(pt("apps.desktop.mcp_status.detail_tools", { count: 0 })).toBe("0 ferramenta disponível");
    expect(en("apps.desktop.mcp_status.detail_tools", { count: 0 })).toBe("0 tools available");
    expect(en("apps.desktop.sync_status.tooltip_conflict_count", { count: 0 })).toBe("no conflicts");
    expect(en("apps.desktop.sync_status.tooltip_conflict_count", { count: 1 })).toBe("1 conflict");
  });

  it("falls back to the base key when the variant is missing", () => {
    const t = createTranslator({ en: { translation: { files: "{{count}} file(s)" } } }, "en");
    expect(t.t("files", { count: 3 })).toBe("3 file(s)");
  });
});

describe("lookup and interpolation", () => {
  const fixture = createTranslator(
    {
      en: {
        translation: {
          only_en: "English only",
          spaced: "Hi {{ name }}",
          html: "<{{name}}>",
          shape: "an array of {{label,command}}.",
        },
      },
      "pt-BR": { translation: {} },
    },
    "pt-BR",
  );

  it("falls back to English, then to the key text itself", () => {
    expect(fixture.t("only_en")).toBe("English only");
    expect(fixture.t("nowhere.to_be.found")).toBe("nowhere.to_be.found");
    expect(pt("apps.desktop.no_such_key")).toBe("apps.desktop.no_such_key");
  });

  it("fills placeholders, ignoring spaces around names and escaping nothing", () => {
    expect(fixture.t("spaced", { name: "Ana" })).toBe("Hi Ana");
    expect(fixture.t("html", { name: "b & i" })).toBe("<b & i>");
    expect(en("apps.desktop.onboarding.progress_aria", { current: 2, total: 4 })).toBe("Step 2 of 4");
  });

  it("leaves unfilled placeholders and formatted ones as written", () => {
    expect(en("apps.desktop.onboarding.progress_aria", { current: 2 })).toBe("Step 2 of {{total}}");
    for (const values of [undefined, { label: "Lint" }]) {
      expect(fixture.t("shape", values)).toBe("an array of {{label,command}}.");
    }
    expect(en("apps.desktop.kanban.presence.aria_label_template", { count: 3 })).toContain("({count})");
  });
});

describe("choosing the language", () => {
  it.each([
    ["?lang=pt-BR", "en-US", "pt-BR"],
    ["?lang=pt-br", undefined, "pt-BR"],
    ["?lang=fr", "pt-BR", "en"],
    ["", "pt-BR", "pt-BR"],
    ["?other=1", "de-DE", "en"],
    ["", undefined, "en"],
  ])("query %j with web view language %j starts in %s", (search, preferred, locale) => {
    expect(initialLocale(search, preferred)).toBe(locale);
  });

  it.each([
    ['"pt-br"', "pt-BR"],
    ["pt-br", "pt-BR"],
    ["pt-BR", "pt-BR"],
    ['"en"', "en"],
    ['"fr"', "en"],
    ['""', "en"],
    ["", "en"],
    [null, "en"],
  ])("stored lang %j shows %s", (stored, locale) => {
    expect(langFromSetting(stored)).toBe(locale);
  });

  it("stores the lower-case quoted word", () => {
    expect([langToSetting("pt-BR"), langToSetting("en")]).toEqual(['"pt-br"', '"en"']);
  });

  it("re-renders mounted screens and the document language at once", async () => {
    function Title() {
      const { t } = useTranslation();
      return <h1>{t("apps.desktop.nav.settings")}</h1>;
    }
    render(<Title />);
    expect(screen.getByRole("heading").textContent).toBe("Settings");
    await act(() => changeLanguage("pt-BR"));
    expect(screen.getByRole("heading").textContent).toBe("Configurações");
    expect(document.documentElement.lang).toBe("pt-BR");
  });
});
