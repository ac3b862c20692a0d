const NAMES: Record<string, string> = {
  claude_code: "Claude Code",
  codex_cli: "Codex CLI",
  cursor_cli: "Cursor CLI",
  aider: "Aider",
  cline: "Cline",
  open_code: "OpenCode",
  ollama: "Ollama",
};

/** The agent's display name; an id outside the seven is shown unchanged. */
export function providerDisplayName(provider: string): string {
  return Object.hasOwn(NAMES, provider) ? NAMES[provider]! : provider;
}
