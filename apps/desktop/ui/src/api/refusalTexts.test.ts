// Every refusal a screen meets, as the desktop's command table answers it, to the sentence
// the screen shows in each language.
import { afterAll, describe, expect, it, vi } from "vitest";
import { changeLanguage, i18n, type Locale } from "../i18n";
import { registerErrorText } from "../screens/projects/projectActions";
import { keyChangeFailureText, keyTestAnswerText, keyTestFailureText } from "./keyTestText";
import { commandErrorText } from "./commandErrorText";

const path = (message: string) => ({ kind: "validation", message: `validation failed on \`path\`: ${message}`, details: { field: "path", message } });
const http = (message: string) => ({ kind: "http", message: `http: ${message}`, details: null });
const BUSY = { kind: "db", message: "db: database is locked", details: null };
const PATH = "/home/dev/webshop/";

type Shown = (error: unknown) => string | null;
const register: Shown = (e) => registerErrorText(e, PATH, (key, values) => i18n.t(`apps.desktop.project_list.${key}`, values));
const keyTest: Shown = (e) => keyTestFailureText(e, i18n.t);
const keyAnswer: Shown = (status) => keyTestAnswerText(status as "invalid" | "untested", i18n.t);
const keySave: Shown = (e) => keyChangeFailureText(e, i18n.t, "save");
const keyRemove: Shown = (e) => keyChangeFailureText(e, i18n.t, "remove");
const anyScreen: Shown = (e) => commandErrorText(e);

const TABLE: Array<[string, Shown, unknown, string, string]> = [
  ["register: registered already", register, { kind: "conflict", message: "conflict: this repository is already registered", details: null },
    "The repository at /home/dev/webshop/ is already registered. Open it from the projects list.",
    "O repositório em /home/dev/webshop/ já está registrado. Abra-o pela lista de projetos."],
  ["register: outside the home folder", register, path("path must be under user's home directory"),
    "/home/dev/webshop/ is outside your home folder. Zelk registers repositories inside your home folder only.",
    "/home/dev/webshop/ está fora da sua pasta pessoal. A Zelk só registra repositórios dentro da sua pasta pessoal."],
  ["register: not found", register, path("path not found or inaccessible: No such file or directory"),
    "Zelk can't find or open /home/dev/webshop/. Check the path and try again.",
    "A Zelk não consegue encontrar ou abrir /home/dev/webshop/. Confira o caminho e tente novamente."],
  ["register: not a repository", register, path("not a git repository: could not find repository from '/home/dev/webshop/'"),
    "/home/dev/webshop/ is not a git repository. Choose the folder that holds its .git.",
    "/home/dev/webshop/ não é um repositório git. Escolha a pasta que contém o .git."],
  ["register: `..` segments", register, path("path must not contain `..`"),
    'Write the path without ".." segments, or pick the folder with Browse…',
    'Escreva o caminho sem segmentos ".." ou escolha a pasta com Procurar…'],
  ["register: anything else", register, { kind: "io", message: "io: Permission denied", details: null },
    "Couldn't register this folder. Make sure it's a git repository.",
    "Não foi possível registrar esta pasta. Verifique se é um repositório git."],
  ["key test: host unreachable", keyTest, http("Anthropic key check failed: Could not resolve host: api.anthropic.com"),
    "Zelk can't reach the provider to check this key. Check your network connection and try again.",
    "A Zelk não consegue alcançar o provedor para verificar esta chave. Verifique sua conexão de rede e tente novamente."],
  ["key test: time-out", keyTest, http("OpenAI key check failed: request timed out after 10000 ms"),
    "The provider didn't answer in time. Try again in a moment.",
    "O provedor não respondeu a tempo. Tente novamente em instantes."],
  ["key test: anything else", keyTest, http("Rate limited — try again in 60s"),
    "The key could not be checked. Try again later.",
    "Não foi possível verificar a chave. Tente novamente mais tarde."],
  ["key test: key refused", keyAnswer, "invalid",
    "The provider refused this key. Check it and paste it again.",
    "O provedor recusou esta chave. Confira-a e cole-a novamente."],
  ["key test: not checkable", keyAnswer, "untested",
    "This provider's keys can't be checked before a first run.",
    "As chaves deste provedor não podem ser verificadas antes de uma primeira execução."],
  ["key save: empty key", keySave, { kind: "validation", message: "validation failed on `key`: API key cannot be empty", details: { field: "key", message: "API key cannot be empty" } },
    "Paste a key before saving.", "Cole uma chave antes de salvar."],
  ["key save: too long", keySave, { kind: "validation", message: "validation failed on `key`: API key exceeds 1024 byte maximum (got 2000 bytes)", details: { field: "key", message: "API key exceeds 1024 byte maximum (got 2000 bytes)" } },
    "This key is longer than any provider's keys. Check what you pasted.", "Esta chave é mais longa que as de qualquer provedor. Confira o que você colou."],
  ["key save: keyring", keySave, { kind: "keyring", message: "keyring: the Secret Service is locked", details: null },
    "Zelk could not store the key in your system keyring. Try again.", "A Zelk não conseguiu guardar a chave no chaveiro do sistema. Tente novamente."],
  ["key removal: keyring", keyRemove, { kind: "keyring", message: "keyring: no such entry", details: null },
    "Zelk could not remove the key from your system keyring. Try again.", "A Zelk não conseguiu remover a chave do chaveiro do sistema. Tente novamente."],
  ["register: busy database", register, BUSY, "zelk is busy, try again", "zelk está ocupado, tente novamente"],
  ["key test: busy database", keyTest, BUSY, "zelk is busy, try again", "zelk está ocupado, tente novamente"],
  ["any screen: busy database", anyScreen, { kind: "db", message: "db: database table is locked", details: null },
    "zelk is busy, try again", "zelk está ocupado, tente novamente"],
];

describe.each<[Locale, 0 | 1]>([
  ["en", 0],
  ["pt-BR", 1],
])("in %s", (locale, column) => {
  afterAll(() => changeLanguage("en"));

  it.each(TABLE)("%s", async (_name, shown, rejection, ...texts) => {
    await changeLanguage(locale);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(shown(rejection)).toBe(texts[column]);
    warn.mockRestore();
  });
});

it("sends a busy database's native text to the console", () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
  commandErrorText(BUSY);
  expect(warn).toHaveBeenCalledWith("native refusal shown as busy:", "db: database is locked");
  warn.mockRestore();
});
