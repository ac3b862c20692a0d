// English, the fallback language. The order of groups and keys is the dictionary order
// that both languages share.
import { airGappedEn, ollamaEn } from "./areas/airGapped";
import { apiKeysEn } from "./areas/apiKeys";
import { kanbanEn, streamEn, taskControlsEn } from "./areas/board";
import { costEn } from "./areas/cost";
import { desktopAppEn, errorBoundaryEn } from "./areas/desktopApp";
import { onboardingEn } from "./areas/onboarding";
import { projectListEn } from "./areas/projectList";
import { diffEn, dispositionEn } from "./areas/review";
import { appEn, cookiesEn, legalEn } from "./areas/root";
import { settingsEn } from "./areas/settings";
import { commonEn, emptyStateEn, footerEn, navEn, toastEn } from "./areas/shared";
import { squadCreateEn } from "./areas/squadCreate";
import { mcpStatusEn, syncStatusEn } from "./areas/status";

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
