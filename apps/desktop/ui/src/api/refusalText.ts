import { commandErrorText } from "./commandErrorText";
import { knownRefusal, type KnownRefusal } from "./knownRefusals";

/** A text of the dictionaries by its full key, with its placeholders filled. */
export type Translate = (key: string, values?: Record<string, string>) => string;

/**
 * A screen's own sentence for a refusal: the text of `keys` for a known one, the busy
 * sentence for a busy database, `otherwise` for anything else. Never the native text.
 */
export function refusalText(
  error: unknown,
  translate: Translate,
  keys: Partial<Record<KnownRefusal, string>>,
  otherwise: string,
  values?: Record<string, string>,
): string {
  const refusal = knownRefusal(error);
  const key = refusal ? keys[refusal] : undefined;
  if (key) return translate(key, values);
  if (refusal === "database_busy") return commandErrorText(error);
  return translate(otherwise, values);
}
