/** The documentation page the sidebar's Help entry opens. */
export const HELP_URL = "https://zelk.dev/docs/deploy";
