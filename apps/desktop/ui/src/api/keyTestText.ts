import type { TFunction } from "i18next";
import type { ValidationStatus } from "../types/records";
import { refusalText } from "./refusalText";

const S = "apps.desktop.settings.";

/**
 * Why a key test failed, in our words: the provider out of reach, no answer in time, a
 * busy database, or a generic sentence for anything else (a rate limit, an odd answer).
 * The caller logs the native text.
 */
export function keyTestFailureText(error: unknown, t: TFunction): string {
  return refusalText(
    error,
    (key) => t(key),
    { host_unreachable: `${S}byok_test_unreachable`, timed_out: `${S}byok_test_timed_out` },
    `${S}byok_test_failed`,
  );
}

/** Why a key was not stored (or not removed), in our words. The caller logs the native text. */
export function keyChangeFailureText(error: unknown, t: TFunction, change: "save" | "remove"): string {
  return refusalText(
    error,
    (key) => t(key),
    { key_empty: `${S}byok_key_empty`, key_too_long: `${S}byok_key_too_long` },
    change === "save" ? `${S}byok_save_failed` : `${S}byok_remove_failed`,
  );
}

/** What a test that was answered says beside its status, or null when the badge says it all. */
export function keyTestAnswerText(status: ValidationStatus | null | undefined, t: TFunction): string | null {
  if (status === "invalid") return t(`${S}byok_test_refused`);
  if (status === "untested") return t(`${S}byok_test_not_checkable`);
  return null;
}
