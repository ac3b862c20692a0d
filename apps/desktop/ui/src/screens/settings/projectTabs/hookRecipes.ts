// A project's hook recipe list as the Hooks tab edits it: JSON text of an array of
// objects, each with a text `label` and a text `command` (other members allowed).

export const SHAPE_REASON = 'Expected an array of { "label": "...", "command": "..." }';

export function isHookRecipeList(value: unknown): boolean {
  return (
    Array.isArray(value) &&
    value.every(
      (item) =>
        typeof item === "object" &&
        item !== null &&
        !Array.isArray(item) &&
        typeof (item as Record<string, unknown>).label === "string" &&
        typeof (item as Record<string, unknown>).command === "string",
    )
  );
}

export type RecipeCheck = { valid: true } | { valid: false; reason: string };

/** Empty text is valid (nothing to run); otherwise it must parse and have the shape. */
export function checkRecipeText(text: string): RecipeCheck {
  if (text.trim() === "") return { valid: true };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return { valid: false, reason: error instanceof Error ? error.message : String(error) };
  }
  return isHookRecipeList(parsed) ? { valid: true } : { valid: false, reason: SHAPE_REASON };
}

export const recipeSettingsKey = (projectId: string) => `project:${projectId}:hooks`;
