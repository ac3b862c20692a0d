import { useEffect, useState } from "react";
import { commandClient } from "../../api/commandClient";
import { Channel } from "../../shell";
import { useStreamBufferStore } from "../../stores/streamBufferStore";
import type { StreamChunk } from "../../types/records";
import { latestLineOf } from "./latestLine";
import { useLatestLineCache } from "./latestLineCache";

/**
 * Attaches to a task's output stream while the card is mounted and returns its latest
 * line (null until a chunk brings one). Unmounting closes the channel, which also stops
 * the native forwarder.
 */
export function useTaskStream(taskId: string): string | null {
  const cache = useLatestLineCache();
  const [latest, setLatest] = useState<string | null>(() => cache?.get(taskId) ?? null);

  useEffect(() => {
    let active = true;
    setLatest(cache?.get(taskId) ?? null);
    const channel = new Channel<StreamChunk>();
    channel.onmessage = (chunk) => {
      if (!active) return;
      switch (chunk?.kind) {
        case "bytes": {
          const data = typeof chunk.data === "string" ? chunk.data : "";
          useStreamBufferStore.getState().appendBuffer(taskId, data);
          const line = latestLineOf(data);
          if (line !== null) {
            cache?.set(taskId, line);
            setLatest(line);
          }
          break;
        }
        case "truncated":
          useStreamBufferStore.getState().recordDropped(taskId, Number(chunk.dropped) || 0);
          break;
        case "status":
          break;
        default:
          console.warn("useTaskStream: unknown stream chunk kind", chunk);
      }
    };
    commandClient.taskAttachStream(taskId, channel).catch((error: unknown) => {
      console.warn(`useTaskStream(${taskId}) attach failed`, error);
    });
    return () => {
      active = false;
      channel.close();
    };
  }, [taskId, cache]);

  return latest;
}
