// The wizard's steps after the first, one chunk loaded when step 1 is left: a first run
// opens on the language step, which needs none of them.
export { GitHostStep } from "./GitHostStep";
export { ProviderKeysStep } from "./ProviderKeysStep";
export { TelemetryStep } from "./TelemetryStep";
