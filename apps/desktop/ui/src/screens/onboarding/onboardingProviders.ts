import type { ProviderId } from "../../types/records";

export const ONBOARDING_STEP_COUNT = 4;

/** The agent providers the key step lists, in display order; ollama has no key and no row. */
export const ONBOARDING_PROVIDERS: ReadonlyArray<{ provider: ProviderId; nameKey: string }> = [
  { provider: "claude_code", nameKey: "apps.desktop.onboarding.step2_provider_claude_code" },
  { provider: "codex_cli", nameKey: "apps.desktop.onboarding.step2_provider_codex_cli" },
  { provider: "cursor_cli", nameKey: "apps.desktop.onboarding.step2_provider_cursor_cli" },
  { provider: "aider", nameKey: "apps.desktop.onboarding.step2_provider_aider" },
  { provider: "cline", nameKey: "apps.desktop.onboarding.step2_provider_cline" },
  { provider: "open_code", nameKey: "apps.desktop.onboarding.step2_provider_opencode" },
];

export type InstallPlatform = "macos" | "windows" | "linux";

export const AGENT_INSTALL_COMMANDS: Partial<Record<ProviderId, Partial<Record<InstallPlatform, string>>>> = {
  claude_code: {
    macos: "brew install anthropic/tap/claude-code",
    windows: "scoop install anthropic-claude-code",
    linux: "npm install -g @anthropic-ai/claude-code",
  },
  codex_cli: {
    macos: "pipx install openai-codex",
    windows: "pipx install openai-codex",
    linux: "pipx install openai-codex",
  },
  cursor_cli: {
    macos: "brew install cursor-cli",
    windows: "winget install cursor.cli",
    linux: "npm install -g @cursor/cli",
  },
  aider: {
    macos: "pipx install aider-chat",
    windows: "pipx install aider-chat",
    linux: "pipx install aider-chat",
  },
  cline: {
    macos: "npm install -g cline-cli",
    windows: "npm install -g cline-cli",
    linux: "npm install -g cline-cli",
  },
  open_code: {
    macos: "brew install opencode-cli",
    windows: "winget install opencode.cli",
    linux: "curl -fsSL https://opencode.ai/install.sh | sh",
  },
};

/** The command for the platform, the Linux one when that platform has none, else null. */
export function installCommand(provider: ProviderId, platform: InstallPlatform): string | null {
  const row = AGENT_INSTALL_COMMANDS[provider];
  return row?.[platform] ?? row?.linux ?? null;
}

/** First guess from the web view's platform string, before the OS plugin answers. */
export function platformFromNavigator(platform: string | undefined | null): InstallPlatform {
  const p = (platform ?? "").toLowerCase();
  if (p.includes("mac")) return "macos";
  if (p.includes("win")) return "windows";
  return "linux";
}
