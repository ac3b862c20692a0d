import { createHashRouter } from "react-router";
import { routes } from "./routes";

/** The location lives in the URL fragment: the host page stays the shell's start page. */
export function createAppRouter() {
  return createHashRouter(routes);
}
