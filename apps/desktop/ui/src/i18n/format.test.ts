import { describe, expect, it } from "vitest";
import {
  formatCount,
  formatKeyDate,
  formatMoneyCents,
  formatRelativeTime,
  formatRunDuration,
  formatShortDate,
  formatSyncRelativeTime,
  formatTestedAt,
} from "./format";

// Intl puts no-break spaces inside some outputs; compare them as plain blanks.
const plain = (text: string) => text.replace(/[\u00a0\u202f]/g, " ");

const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
// Local noon, so day arithmetic never crosses a date line in the test's time zone.
const NOW = new Date(2026, 0, 31, 12, 0, 0).getTime();

describe("numbers", () => {
  it.each([
    ["en", 123_456, "$1,234.56"],
    ["pt-BR", 123_456, "US$ 1.234,56"],
    ["en", 0, "$0.00"],
    ["pt-BR", 5, "US$ 0,05"],
  ])("formatMoneyCents in %s of %i", (lng, cents, text) => {
    expect(plain(formatMoneyCents(cents, lng))).toBe(text);
  });

  it.each([
    ["en", 1_234_567, "1,234,567"],
    ["pt-BR", 1_234_567, "1.234.567"],
    ["en", 42, "42"],
  ])("formatCount in %s of %i", (lng, n, text) => {
    expect(formatCount(n, lng)).toBe(text);
  });
});

describe("dates", () => {
  const jan31 = new Date(2026, 0, 31, 14, 5);

  it("formatShortDate", () => {
    expect(formatShortDate(jan31, "en")).toBe("2026-01-31");
    expect(formatShortDate(jan31, "pt-BR")).toBe("31/01/2026");
    expect(formatShortDate(new Date(2026, 8, 4), "en")).toBe("2026-09-04");
  });

  it("formatKeyDate", () => {
    expect(formatKeyDate(jan31, "Never", "en")).toBe("Jan 31, 2026");
    expect(formatKeyDate(jan31, "Nunca", "pt-BR")).toBe("31 de jan. de 2026");
    expect(formatKeyDate(null, "Never", "en")).toBe("Never");
    expect(formatKeyDate(undefined, "Nunca", "pt-BR")).toBe("Nunca");
    expect(formatKeyDate("not a date", "Never", "en")).toBe("not a date");
  });

  it("formatTestedAt", () => {
    expect(plain(formatTestedAt(jan31.getTime(), "en"))).toBe("1/31/26, 2:05 PM");
    expect(plain(formatTestedAt(jan31.getTime(), "pt-BR"))).toBe("31/01/2026, 14:05");
  });
});

describe("relative times", () => {
  it.each([
    [0, "en", "now"],
    [-30 * SECOND, "en", "30 seconds ago"],
    [-5 * MINUTE, "en", "5 minutes ago"],
    [2 * HOUR, "en", "in 2 hours"],
    [-DAY, "en", "yesterday"],
    [-6 * DAY, "en", "6 days ago"],
    [-8 * DAY, "en", "2026-01-23"],
    [-6 * DAY, "pt-BR", "há 6 dias"],
    [-DAY, "pt-BR", "ontem"],
    [-8 * DAY, "pt-BR", "23/01/2026"],
    [90 * SECOND, "en", "in 2 minutes"],
  ])("formatRelativeTime of now%+d ms in %s", (offset, lng, text) => {
    expect(formatRelativeTime(NOW + offset, lng, NOW)).toBe(text);
  });

  it("formatSyncRelativeTime keeps counting days past a week", () => {
    expect(formatSyncRelativeTime(NOW - 8 * DAY, NOW, "en")).toBe("8 days ago");
    expect(formatSyncRelativeTime(NOW - 5 * MINUTE, NOW, "pt-BR")).toBe("há 5 minutos");
    expect(formatSyncRelativeTime(NOW - 400, NOW, "en")).toBe("now");
  });
});

describe("formatRunDuration", () => {
  it.each([
    [7_000, "0:07"],
    [750_000, "12:30"],
    [59_999, "0:59"],
    [3_600_000, "1h 0m"],
    [7_500_000, "2h 5m"],
    [-5, "0:00"],
  ])("%i ms reads %s", (ms, text) => {
    expect(formatRunDuration(ms)).toBe(text);
  });
});
