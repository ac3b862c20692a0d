import type { DateTime9 } from "../types/records";

/**
 * Milliseconds since the epoch of a nine-integer date-time: the UTC instant of day
 * `ordinal` (1 = 1 January) of `year` at the given time, whole milliseconds of the
 * nanoseconds, minus the UTC offset in the last three integers.
 */
export function dateTimeToMs(dt: DateTime9): number {
  const [year, ordinal, hour, minute, second, nanosecond, offH, offM, offS] = dt;
  // Date.UTC treats years 0..99 as 1900..1999; setUTCFullYear does not.
  const base = new Date(Date.UTC(2000, 0, 1));
  base.setUTCFullYear(year, 0, ordinal);
  const ms = Math.floor(nanosecond / 1_000_000);
  const offsetMs = ((offH * 60 + offM) * 60 + offS) * 1000;
  return base.getTime() + ((hour * 60 + minute) * 60 + second) * 1000 + ms - offsetMs;
}
