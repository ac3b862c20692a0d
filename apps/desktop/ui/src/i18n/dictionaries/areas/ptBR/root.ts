// Root groups outside `apps.desktop`: the product's name and the legal texts.
import type { appEn, cookiesEn, legalEn } from "../en/root";

export const appPtBR: typeof appEn = {
  title: "Zelk",
  tagline: "Agentes de IA programando em paralelo",
};

export const cookiesPtBR: typeof cookiesEn = {
  policy: {
    title: "Política de cookies",
    lastUpdated: "Última atualização",
  },
};

export const legalPtBR: typeof legalEn = {
  banner: {
    pending_counsel_review: {
      title: "Revisão jurídica pendente",
      body: "Este texto ainda está em revisão jurídica e pode mudar.",
    },
  },
};
