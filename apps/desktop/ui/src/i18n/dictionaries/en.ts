// English texts, in dictionary order.
export const en = {
  app: {
    title: "Zelk",
    tagline: "Parallel AI coding agents",
  },
};

export type Dictionary = typeof en;
