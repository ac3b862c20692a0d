// Root groups outside `apps.desktop`: the product's name and the legal texts.

export const appEn = {
  title: "Zelk",
  tagline: "Parallel AI coding agents",
};
export const appPtBR: typeof appEn = {
  title: "Zelk",
  tagline: "Agentes de IA programando em paralelo",
};

export const cookiesEn = {
  policy: {
    title: "Cookie policy",
    lastUpdated: "Last updated",
  },
};
export const cookiesPtBR: typeof cookiesEn = {
  policy: {
    title: "Política de cookies",
    lastUpdated: "Última atualização",
  },
};

export const legalEn = {
  banner: {
    pending_counsel_review: {
      title: "Pending legal review",
      body: "This text is still being reviewed by counsel and may change.",
    },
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
