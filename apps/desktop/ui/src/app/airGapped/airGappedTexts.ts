// Dictionary keys of the air-gapped notice (the texts live in the dictionaries).
export const BADGE_LABEL = "air_gapped.badge_label";
export const BADGE_ARIA = "air_gapped.badge_aria_label";
export const MODAL_TITLE = "air_gapped.modal.title";
export const MODAL_INTRO = "air_gapped.modal.intro";
export const ALLOWLIST_LABEL = "air_gapped.modal.allowlist_label";
export const CLOSE = "air_gapped.modal.close";

/** The switch the intro names; it is drawn in monospace wherever the text holds it. */
export const AIR_GAPPED_FLAG = "ZELK_AIR_GAPPED=true";

export const AIR_GAPPED_DISABLED_FEATURES = [
  "air_gapped.modal.disabled.otel_exporter",
  "air_gapped.modal.disabled.cloud_squad_sync",
  "air_gapped.modal.disabled.cloud_mcp_transport",
  "air_gapped.modal.disabled.shell_auto_updater",
  "air_gapped.modal.disabled.clerk_jwks_refresh",
  "air_gapped.modal.disabled.cloud_llm_apis",
] as const;
