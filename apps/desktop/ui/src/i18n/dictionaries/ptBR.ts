// Brazilian Portuguese, in the same order as the English dictionary.
import { airGappedPtBR, ollamaPtBR } from "./areas/airGapped";
import { apiKeysPtBR } from "./areas/apiKeys";
import { kanbanPtBR, streamPtBR, taskControlsPtBR } from "./areas/board";
import { costPtBR } from "./areas/cost";
import { desktopAppPtBR, errorBoundaryPtBR } from "./areas/desktopApp";
import type { Dictionary } from "./en";
import { onboardingPtBR } from "./areas/onboarding";
import { projectListPtBR } from "./areas/projectList";
import { diffPtBR, dispositionPtBR } from "./areas/review";
import { appPtBR, cookiesPtBR, legalPtBR } from "./areas/root";
import { settingsPtBR } from "./areas/settings";
import { commonPtBR, emptyStatePtBR, footerPtBR, navPtBR, toastPtBR } from "./areas/shared";
import { squadCreatePtBR } from "./areas/squadCreate";
import { mcpStatusPtBR, syncStatusPtBR } from "./areas/status";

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
