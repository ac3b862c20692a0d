// Air-gapped mode (badge and details dialog) and the local Ollama endpoint row.
import type { airGappedEn, ollamaEn } from "../en/airGapped";

export const airGappedPtBR: typeof airGappedEn = {
  badge_label: "Air-gapped",
  badge_aria_label: "Modo Air-gapped — clique para ver detalhes",
  modal: {
    title: "Modo Air-gapped — recursos desativados",
    intro: "A implantação foi iniciada com ZELK_AIR_GAPPED=true. As seguintes integrações de saída estão desativadas:",
    disabled: {
      otel_exporter: "Exportador OTel (nenhum trace/métrica/log sai do cluster)",
      cloud_squad_sync: "Sincronização na nuvem (o serviço na nuvem recusa pedidos de sincronização)",
      cloud_mcp_transport: "Transporte MCP na nuvem (apenas stdio local)",
      shell_auto_updater: "Atualização automática do aplicativo desktop",
      clerk_jwks_refresh: "Renovação das chaves de login (runbook do operador obrigatório a cada 90 dias)",
      cloud_llm_apis: "Chamadas a APIs de LLM hospedadas (restam apenas endpoints locais e personalizados)",
    },
    allowlist_label: "Hosts de saída permitidos:",
    view_runbook_cta: "Ver runbook do operador",
    close: "Fechar",
  },
};

export const ollamaPtBR: typeof ollamaEn = {
  row_label: "Ollama (local)",
  endpoint_url_label: "URL do endpoint",
  default_model_label: "Modelo padrão",
  default_for_air_gapped_label: "Usar como padrão no modo Air-gapped",
  test_endpoint_label: "Testar endpoint",
  save_label: "Salvar",
  reachable: "Acessível",
  unreachable: "Inacessível",
  not_configured: "Não configurado",
  model_custom_option: "Personalizado…",
};
