// English, the fallback language. The order of groups and keys is the dictionary order
// that both languages share.
import { airGappedEn, ollamaEn } from "./areas/en/airGapped";
import { apiKeysEn } from "./areas/en/apiKeys";
import { kanbanEn, streamEn, taskControlsEn } from "./areas/en/board";
import { costEn } from "./areas/en/cost";
import { desktopAppEn, errorBoundaryEn } from "./areas/en/desktopApp";
import { onboardingEn } from "./areas/en/onboarding";
import { projectListEn } from "./areas/en/projectList";
import { diffEn, dispositionEn } from "./areas/en/review";
import { appEn, cookiesEn, legalEn } from "./areas/en/root";
import { settingsEn } from "./areas/en/settings";
import { commonEn, emptyStateEn, footerEn, navEn, toastEn } from "./areas/en/shared";
import { squadCreateEn } from "./areas/en/squadCreate";
import { mcpStatusEn, syncStatusEn } from "./areas/en/status";

export const en = {
  app: appEn,
  apps: {
    desktop: {
      app: desktopAppEn,
      error_boundary: errorBoundaryEn,
      onboarding: onboardingEn,
      project_list: projectListEn,
      squad_create: squadCreateEn,
      kanban: kanbanEn,
      diff: diffEn,
      stream: streamEn,
      task_controls: taskControlsEn,
      disposition: dispositionEn,
      cost: costEn,
      settings: settingsEn,
      api_keys: apiKeysEn,
      mcp_status: mcpStatusEn,
      sync_status: syncStatusEn,
      empty_state: emptyStateEn,
      toast: toastEn,
      common: commonEn,
      nav: navEn,
      footer: footerEn,
    },
  },
  cookies: cookiesEn,
  legal: legalEn,
  air_gapped: airGappedEn,
  ollama: ollamaEn,
};

export type Dictionary = typeof en;
