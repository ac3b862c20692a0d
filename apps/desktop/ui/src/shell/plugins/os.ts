// Client of the shell's OS-information plugin. The plain facts come from a global that the
// plugin puts into every page at load time (no command needed); locale and host name are
// commands.
import { invoke } from "../ipc";

export type Platform = "linux" | "macos" | "windows" | "freebsd" | "openbsd" | "netbsd" | "android" | "ios";
export type OsType = "linux" | "macos" | "windows" | "android" | "ios";
export type Family = "unix" | "windows";

export interface OsInfo {
  platform: Platform;
  type: OsType;
  family: Family;
  version: string;
  arch: string;
  eol: string;
  exeExtension: string;
}

declare global {
  interface Window {
    __ZELK_OS__?: OsInfo;
  }
}

// Outside the shell (or before the plugin exists) the browser's own hints stand in.
function guess(): OsInfo {
  const ua = typeof navigator === "undefined" ? "" : navigator.userAgent;
  if (/Windows/i.test(ua)) {
    return { platform: "windows", type: "windows", family: "windows", version: "", arch: "", eol: "\r\n", exeExtension: "exe" };
  }
  if (/Mac OS X|Macintosh/i.test(ua)) {
    return { platform: "macos", type: "macos", family: "unix", version: "", arch: "", eol: "\n", exeExtension: "" };
  }
  return { platform: "linux", type: "linux", family: "unix", version: "", arch: "", eol: "\n", exeExtension: "" };
}

function info(): OsInfo {
  return (typeof window !== "undefined" && window.__ZELK_OS__) || guess();
}

export const platform = (): Platform => info().platform;
export const type = (): OsType => info().type;
export const family = (): Family => info().family;
export const version = (): string => info().version;
export const arch = (): string => info().arch;
export const eol = (): string => info().eol;
export const exeExtension = (): string => info().exeExtension;

/** The system locale as a BCP 47 tag, or null. */
export function locale(): Promise<string | null> {
  return invoke("plugin:os|locale");
}

export function hostname(): Promise<string | null> {
  return invoke("plugin:os|hostname");
}
