// Texts shared across screens: empty states, toasts, common buttons, navigation, footer.
import type { commonEn, emptyStateEn, footerEn, navEn, toastEn } from "../en/shared";

export const emptyStatePtBR: typeof emptyStateEn = {
  no_projects_heading: "Nenhum projeto ainda",
  no_projects_cta: "Registrar um projeto",
  no_squads_heading: "Execute seu primeiro Esquadrão",
  no_squads_cta: "Criar um Esquadrão",
  no_cost_data_heading: "Nenhuma execução de agente ainda",
  no_cost_data_cta: "Criar um Esquadrão",
  no_byok_heading: "Nenhuma chave de provedor ainda",
  no_byok_cta: "Adicionar uma chave de provedor",
  mcp_down_heading: "O servidor MCP não está em execução",
  mcp_down_cta: "Reiniciar o servidor MCP",
  no_conflicts_heading: "Nenhum conflito previsto",
  no_decisions_heading: "Nenhuma decisão registrada ainda",
  no_decisions_body: "Os agentes registram aqui suas decisões enquanto trabalham nas tarefas.",
};

export const toastPtBR: typeof toastEn = {
  squad_completed: "Esquadrão {{squadName}} concluído",
  settings_saved: "Configurações salvas",
  pr_opened_one: "{{count}} pull request aberto: {{prUrl}}",
  pr_opened_other: "{{count}} pull requests abertos",
  auto_update_downloaded: "Zelk {{version}} baixada. Reinicie para atualizar.",
  mcp_server_restarted: "Servidor MCP reiniciado",
  branch_protection_notice: "{{branch}} é protegida, então a alteração foi aberta como pull request.",
  task_discarded: "Tarefa {{taskName}} descartada",
  byok_removed: "Chave BYOK removida",
  squad_launch_failed: "Não foi possível lançar o Esquadrão: {{reason}}",
  quick_mode_auto_approved_title: "Modo Rápido aprovou automaticamente: {{summary}}",
  quick_mode_undo_action: "Desfazer",
  quick_mode_undo_countdown: "Desfazer ({{seconds}}s)",
  quick_mode_undo_expired: "Tarde demais para desfazer.",
  quick_mode_undo_applied: "Alteração desfeita.",
  quick_mode_undo_failed: "Não foi possível desfazer: {{reason}}",
  quick_mode_deny_blocked: "Precisa da sua aprovação: {{pattern}} nunca é aprovado automaticamente.",
  area_aria: "Notificações",
};

export const commonPtBR: typeof commonEn = {
  cancel: "Cancelar",
  ok: "OK",
  loading: "Carregando…",
  saving: "Salvando…",
  retry: "Tentar novamente",
  close: "Fechar",
  back: "Voltar",
  next: "Próximo",
  maybe_later: "Talvez depois",
  yes: "Sim",
  no: "Não",
  open: "Abrir",
  busy_try_again: "zelk está ocupado, tente novamente",
};

export const navPtBR: typeof navEn = {
  projects: "Projetos",
  cost_analytics: "Análise de custos",
  settings: "Configurações",
  help: "Ajuda",
  self_host_link: "Hospede a Zelk você mesmo",
  new_project_aria: "Registrar um novo projeto",
  collapse_sidebar_aria: "Recolher barra lateral",
  expand_sidebar_aria: "Expandir barra lateral",
  brand_aria: "Zelk — início",
};

export const footerPtBR: typeof footerEn = {
  branch_separator: "·",
  telemetry_queue_zero: "Nenhum evento de telemetria na fila",
  telemetry_queue_one: "{{count}} evento de telemetria na fila",
  telemetry_queue_other: "{{count}} eventos de telemetria na fila",
};
