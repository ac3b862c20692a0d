import { listen } from "../shell";

/**
 * Subscribes `handler` to a native event for the life of a component. The returned
 * function ends the subscription; when `listen` has not resolved yet, the unsubscribe
 * runs as soon as it does, and events arriving in between are ignored.
 */
export function subscribe<T>(event: string, handler: (payload: T) => void): () => void {
  let active = true;
  const pending = listen<T>(event, (e) => {
    if (active) handler(e.payload);
  });
  pending.catch((error: unknown) => console.warn(`listen(${event}) failed`, error));
  return () => {
    active = false;
    pending.then((unlisten) => unlisten()).catch(() => undefined);
  };
}
