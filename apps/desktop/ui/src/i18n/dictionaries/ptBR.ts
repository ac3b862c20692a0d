// Brazilian Portuguese, in the same order as the English dictionary.
import { airGappedPtBR, ollamaPtBR } from "./areas/ptBR/airGapped";
import { apiKeysPtBR } from "./areas/ptBR/apiKeys";
import { kanbanPtBR, streamPtBR, taskControlsPtBR } from "./areas/ptBR/board";
import { costPtBR } from "./areas/ptBR/cost";
import { desktopAppPtBR, errorBoundaryPtBR } from "./areas/ptBR/desktopApp";
import type { Dictionary } from "./en";
import { onboardingPtBR } from "./areas/ptBR/onboarding";
import { projectListPtBR } from "./areas/ptBR/projectList";
import { diffPtBR, dispositionPtBR } from "./areas/ptBR/review";
import { appPtBR, cookiesPtBR, legalPtBR } from "./areas/ptBR/root";
import { settingsPtBR } from "./areas/ptBR/settings";
import { commonPtBR, emptyStatePtBR, footerPtBR, navPtBR, toastPtBR } from "./areas/ptBR/shared";
import { squadCreatePtBR } from "./areas/ptBR/squadCreate";
import { mcpStatusPtBR, syncStatusPtBR } from "./areas/ptBR/status";

export const ptBR: Dictionary = {
  app: appPtBR,
  apps: {
    desktop: {
      app: desktopAppPtBR,
      error_boundary: errorBoundaryPtBR,
      onboarding: onboardingPtBR,
      project_list: projectListPtBR,
      squad_create: squadCreatePtBR,
      kanban: kanbanPtBR,
      diff: diffPtBR,
      stream: streamPtBR,
      task_controls: taskControlsPtBR,
      disposition: dispositionPtBR,
      cost: costPtBR,
      settings: settingsPtBR,
      api_keys: apiKeysPtBR,
      mcp_status: mcpStatusPtBR,
      sync_status: syncStatusPtBR,
      empty_state: emptyStatePtBR,
      toast: toastPtBR,
      common: commonPtBR,
      nav: navPtBR,
      footer: footerPtBR,
    },
  },
  cookies: cookiesPtBR,
  legal: legalPtBR,
  air_gapped: airGappedPtBR,
  ollama: ollamaPtBR,
};
