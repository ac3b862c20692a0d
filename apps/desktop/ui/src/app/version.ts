declare const __APP_VERSION__: string;

/** The program's version from the shell configuration, fixed at build time. */
export const APP_VERSION: string = __APP_VERSION__;
