import { commandClient } from "./commandClient";

/**
 * Analytics capture for screens. The properties travel as one JSON text value. Never
 * rejects: analytics must not interrupt a screen.
 */
export async function captureEvent(
  event: string,
  properties: Record<string, unknown> = {},
): Promise<void> {
  try {
    await commandClient.telemetryCapture(event, JSON.stringify(properties));
  } catch (error) {
    console.warn("posthog.capture failed", error);
  }
}
