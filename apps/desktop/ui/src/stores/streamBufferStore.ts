import { create } from "zustand";

/** Characters (UTF-16 units) kept per task; the newest text wins. */
export const STREAM_BUFFER_MAX = 64 * 1024;

export interface StreamBufferState {
  buffers: Record<string, string>;
  /** Characters cut here plus chunks the native stream reported lost, as one count. */
  truncatedDropped: Record<string, number>;
  appendBuffer: (taskId: string, text: string) => void;
  clearBuffer: (taskId: string) => void;
  recordDropped: (taskId: string, count: number) => void;
}

export const useStreamBufferStore = create<StreamBufferState>()((set) => ({
  buffers: {},
  truncatedDropped: {},

  appendBuffer: (taskId, text) =>
    set((s) => {
      const joined = (s.buffers[taskId] ?? "") + text;
      if (joined.length <= STREAM_BUFFER_MAX) {
        return { buffers: { ...s.buffers, [taskId]: joined } };
      }
      const cut = joined.length - STREAM_BUFFER_MAX;
      return {
        buffers: { ...s.buffers, [taskId]: joined.slice(cut) },
        truncatedDropped: { ...s.truncatedDropped, [taskId]: (s.truncatedDropped[taskId] ?? 0) + cut },
      };
    }),

  clearBuffer: (taskId) =>
    set((s) => ({
      buffers: { ...s.buffers, [taskId]: "" },
      truncatedDropped: { ...s.truncatedDropped, [taskId]: 0 },
    })),

  recordDropped: (taskId, count) =>
    set((s) => ({
      truncatedDropped: { ...s.truncatedDropped, [taskId]: (s.truncatedDropped[taskId] ?? 0) + count },
    })),
}));
