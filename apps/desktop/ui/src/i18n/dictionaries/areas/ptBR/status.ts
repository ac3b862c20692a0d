// The footer's MCP and cloud-sync badges.
import { CANONICAL_SYNC_KEYS, type mcpStatusEn, type syncStatusEn } from "../en/status";

export const mcpStatusPtBR: typeof mcpStatusEn = {
  healthy: "MCP",
  degraded: "MCP · degradado",
  offline: "MCP · desconectado",
  starting: "MCP · iniciando…",
  detail_heading: "Servidor MCP",
  detail_uptime: "Tempo ativo: {{duration}}",
  detail_tools_one: "{{count}} ferramenta disponível",
  detail_tools_other: "{{count}} ferramentas disponíveis",
  detail_last_call: "Última chamada: {{relativeTime}}",
  view_log: "Ver log",
  edit_config: "Editar configuração",
  aria_label: "Status do servidor MCP",
};

export const syncStatusPtBR: typeof syncStatusEn = {
  synced: "Sincronizado",
  syncing: "Sincronizando…",
  offline: "Desconectado",
  conflict: "Conflitos resolvidos",
  tooltip_template: "Última sincronização: {{last_sync}} • {{conflicts}}",
  tooltip_never: "nunca",
  tooltip_conflict_count_zero: "nenhum conflito",
  tooltip_conflict_count_one: "{{count}} conflito",
  tooltip_conflict_count_other: "{{count}} conflitos",
  aria_label: "Status da sincronização: {{state}}; última sincronização {{last_sync}}; {{conflicts}}",
  _canonical_keys: CANONICAL_SYNC_KEYS,
};
