// The English texts stand in for any key the dictionary lacks.
export const BADGE_LABEL = { key: "air_gapped.badge_label", fallback: "Air-gapped" };
export const BADGE_ARIA = { key: "air_gapped.badge_aria_label", fallback: "Air-gapped mode — click for details" };
export const MODAL_TITLE = { key: "air_gapped.modal.title", fallback: "Air-gapped mode — disabled features" };
export const MODAL_INTRO = {
  key: "air_gapped.modal.intro",
  fallback: "The deployment booted with ZELK_AIR_GAPPED=true. The following outbound integrations are disabled:",
};
export const ALLOWLIST_LABEL = { key: "air_gapped.modal.allowlist_label", fallback: "Allowed outbound hosts:" };
export const CLOSE = { key: "air_gapped.modal.close", fallback: "Close" };

/** The switch the intro names; it is drawn in monospace wherever the text holds it. */
export const AIR_GAPPED_FLAG = "ZELK_AIR_GAPPED=true";

export const AIR_GAPPED_DISABLED_FEATURES = [
  { key: "air_gapped.modal.disabled.otel_exporter", fallback: "OTel exporter (no traces/metrics/logs leave cluster)" },
  { key: "air_gapped.modal.disabled.cloud_squad_sync", fallback: "Cloud sync (apps/api sync routes return 503)" },
  { key: "air_gapped.modal.disabled.cloud_mcp_transport", fallback: "Cloud MCP transport (local stdio only)" },
  { key: "air_gapped.modal.disabled.shell_auto_updater", fallback: "Desktop auto-updater (no update checks)" },
  {
    key: "air_gapped.modal.disabled.clerk_jwks_refresh",
    fallback: "Clerk session JWKs refresh (operator runbook required every 90d)",
  },
  { key: "air_gapped.modal.disabled.cloud_llm_apis", fallback: "Non-Ollama / non-custom LLM API calls" },
] as const;
