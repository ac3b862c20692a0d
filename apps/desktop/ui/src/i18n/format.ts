// Locale-dependent display of amounts, counts, dates and durations. Every figure a screen
// shows goes through one of these; each takes the interface code it formats for.

import type { Locale } from "./index";

function intlLocale(language: string): "pt-BR" | "en-US" {
  return language === "pt-BR" ? "pt-BR" : "en-US";
}

/** Cents as US dollars: $1,234.56 in English, US$ 1.234,56 in Portuguese. */
export function formatMoneyCents(cents: number, language: Locale | string): string {
  return new Intl.NumberFormat(intlLocale(language), { style: "currency", currency: "USD" }).format(cents / 100);
}

/** A count with the language's digit grouping. */
export function formatCount(n: number, language: Locale | string): string {
  return new Intl.NumberFormat(intlLocale(language)).format(n);
}

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

/** 31/01/2026 in Portuguese, 2026-01-31 otherwise (local calendar date). */
export function formatShortDate(date: Date | number, language: Locale | string): string {
  const d = typeof date === "number" ? new Date(date) : date;
  if (language === "pt-BR") {
    return new Intl.DateTimeFormat("pt-BR", { day: "2-digit", month: "2-digit", year: "numeric" }).format(d);
  }
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;
const WEEK = 604_800;

function relativePhrase(seconds: number, language: string, daysWithoutLimit: boolean): string | null {
  const rtf = new Intl.RelativeTimeFormat(intlLocale(language), { numeric: "auto" });
  const a = Math.abs(seconds);
  if (a < MINUTE) return rtf.format(seconds, "second");
  if (a < HOUR) return rtf.format(Math.round(seconds / MINUTE), "minute");
  if (a < DAY) return rtf.format(Math.round(seconds / HOUR), "hour");
  if (a < WEEK || daysWithoutLimit) return rtf.format(Math.round(seconds / DAY), "day");
  return null;
}

function signedSeconds(ms: number, now: number): number {
  // `+ 0` turns a rounded -0 into 0 so "now" never reads as a past moment.
  return Math.round((ms - now) / 1000) + 0;
}

/** "5 minutes ago", "yesterday", "in 2 hours"; from one week away, the short date instead. */
export function formatRelativeTime(ms: number, language: Locale | string, now: number = Date.now()): string {
  return relativePhrase(signedSeconds(ms, now), language, false) ?? formatShortDate(new Date(ms), language);
}

/** Like formatRelativeTime but never switches to a date (the sync badge's "last sync"). */
export function formatSyncRelativeTime(ms: number, now: number, language: Locale | string): string {
  return relativePhrase(signedSeconds(ms, now), language, true) as string;
}

/** 2h 5m from one hour up, else 12:30 (minutes and two-digit seconds). */
export function formatRunDuration(ms: number): string {
  const t = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(t / HOUR);
  const minutes = Math.floor((t % HOUR) / MINUTE);
  const seconds = t % MINUTE;
  if (hours > 0) return `${hours}h ${minutes}m`;
  return `${minutes}:${pad2(seconds)}`;
}

/**
 * An API key's date: the never text when absent, else e.g. "Jan 31, 2026" / "31 de jan. de 2026".
 * A text that is no readable date is shown as received.
 */
export function formatKeyDate(
  date: Date | string | null | undefined,
  never: string,
  language: Locale | string,
): string {
  if (date === null || date === undefined || date === "") return never;
  const d = typeof date === "string" ? new Date(date) : date;
  try {
    return new Intl.DateTimeFormat(intlLocale(language), { year: "numeric", month: "short", day: "2-digit" }).format(d);
  } catch {
    if (typeof date === "string") return date;
    try {
      return d.toISOString();
    } catch {
      return String(d);
    }
  }
}

/** A short date and a short time: "1/31/26, 2:05 PM" / "31/01/2026, 14:05". */
export function formatTestedAt(ms: number, language: Locale | string): string {
  return new Intl.DateTimeFormat(intlLocale(language), { dateStyle: "short", timeStyle: "short" }).format(new Date(ms));
}
