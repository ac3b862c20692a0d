import type { TFunction } from "i18next";
import type { ValidationStatus } from "../types/records";
import { commandErrorText } from "./commandErrorText";
import { knownRefusal } from "./knownRefusals";

const S = "apps.desktop.settings.";

/**
 * Why a key test failed, in our words: the provider out of reach, no answer in time, a
 * busy database, or a generic sentence for anything else (a rate limit, an odd answer).
 * The caller logs the native text.
 */
export function keyTestFailureText(error: unknown, t: TFunction): string {
  switch (knownRefusal(error)) {
    case "host_unreachable":
      return t(`${S}byok_test_unreachable`);
    case "timed_out":
      return t(`${S}byok_test_timed_out`);
    case "database_busy":
      return commandErrorText(error);
    default:
      return t(`${S}byok_test_failed`);
  }
}

/** Why a key was not stored (or not removed), in our words. The caller logs the native text. */
export function keyChangeFailureText(error: unknown, t: TFunction, change: "save" | "remove"): string {
  switch (knownRefusal(error)) {
    case "key_empty":
      return t(`${S}byok_key_empty`);
    case "key_too_long":
      return t(`${S}byok_key_too_long`);
    case "database_busy":
      return commandErrorText(error);
    default:
      return t(change === "save" ? `${S}byok_save_failed` : `${S}byok_remove_failed`);
  }
}

/** What a test that was answered says beside its status, or null when the badge says it all. */
export function keyTestAnswerText(status: ValidationStatus | null | undefined, t: TFunction): string | null {
  if (status === "invalid") return t(`${S}byok_test_refused`);
  if (status === "untested") return t(`${S}byok_test_not_checkable`);
  return null;
}
