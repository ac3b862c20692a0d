const NAMES: Record<string, string> = {
  claude_code: "Claude Code",
  codex_cli: "Codex CLI",
  cursor_cli: "Cursor CLI",
  aider: "Aider",
  cline: "Cline",
  open_code: "OpenCode",
};

/** The agent's display name; any other id, `ollama` included, is shown unchanged. */
export function providerDisplayName(provider: string): string {
  return Object.hasOwn(NAMES, provider) ? NAMES[provider]! : provider;
}
