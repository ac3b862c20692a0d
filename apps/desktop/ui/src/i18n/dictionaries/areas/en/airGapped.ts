// Air-gapped mode (badge and details dialog) and the local Ollama endpoint row.

export const airGappedEn = {
  badge_label: "Air-gapped",
  badge_aria_label: "Air-gapped mode — click for details",
  modal: {
    title: "Air-gapped mode — disabled features",
    // The dialog sets the flag in monospace where it appears in this sentence.
    intro: "The deployment booted with ZELK_AIR_GAPPED=true. The following outbound integrations are disabled:",
    disabled: {
      otel_exporter: "OTel exporter (no traces/metrics/logs leave the cluster)",
      cloud_squad_sync: "Cloud sync (the cloud service refuses sync requests)",
      cloud_mcp_transport: "Cloud MCP transport (local stdio only)",
      shell_auto_updater: "Desktop app auto-updater",
      clerk_jwks_refresh: "Sign-in key refresh (operator runbook required every 90 days)",
      cloud_llm_apis: "Hosted LLM API calls (only local and custom endpoints remain)",
    },
    allowlist_label: "Allowed outbound hosts:",
    view_runbook_cta: "View operator runbook",
    close: "Close",
  },
};

export const ollamaEn = {
  row_label: "Ollama (local)",
  endpoint_url_label: "Endpoint URL",
  default_model_label: "Default model",
  default_for_air_gapped_label: "Use as the default in air-gapped mode",
  test_endpoint_label: "Test endpoint",
  save_label: "Save",
  reachable: "Reachable",
  unreachable: "Unreachable",
  not_configured: "Not configured",
  model_custom_option: "Custom…",
};
