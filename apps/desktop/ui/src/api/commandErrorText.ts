import { i18n } from "../i18n";
import { knownRefusal } from "./knownRefusals";
import { nativeText } from "./nativeText";

export const UNKNOWN_ERROR = "unknown error";

/**
 * The one rule by which a rejection becomes display text: a text is shown unchanged, an
 * object with a text `message` (CommandError, cloud error, thrown Error) shows that
 * message, anything else shows the fallback. A busy database, which any command may meet,
 * reads as our own sentence in the current language; its native text goes to the console.
 */
export function commandErrorText(error: unknown, fallback: string = UNKNOWN_ERROR): string {
  if (knownRefusal(error) === "database_busy") {
    console.warn("native refusal shown as busy:", nativeText(error, ""));
    return i18n.t("apps.desktop.common.busy_try_again");
  }
  return nativeText(error, fallback);
}
