// Root groups outside `apps.desktop`: the product's name and the legal texts.

export const appEn = {
  title: "Zelk",
  tagline: "Parallel AI coding agents",
};

export const cookiesEn = {
  policy: {
    title: "Cookie policy",
    lastUpdated: "Last updated",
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
