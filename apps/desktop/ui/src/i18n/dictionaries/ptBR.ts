import type { Dictionary } from "./en";

// Brazilian Portuguese texts, in the same order as the English ones.
export const ptBR: Dictionary = {
  app: {
    title: "Zelk",
    tagline: "Agentes de IA programando em paralelo",
  },
};
