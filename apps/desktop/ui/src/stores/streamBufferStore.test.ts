import { beforeEach, describe, expect, it } from "vitest";
import { STREAM_BUFFER_MAX, useStreamBufferStore } from "./streamBufferStore";

const state = () => useStreamBufferStore.getState();

beforeEach(() => useStreamBufferStore.setState(useStreamBufferStore.getInitialState(), true));

describe("streamBufferStore", () => {
  it("keeps the newest 65,536 characters and counts what it cut", () => {
    const text = "a".repeat(4_464) + "b".repeat(65_536);
    state().appendBuffer("T", text);
    expect(state().buffers.T).toBe("b".repeat(STREAM_BUFFER_MAX));
    expect(state().truncatedDropped.T).toBe(4_464);

    state().appendBuffer("T", "xyz");
    expect(state().buffers.T).toBe("b".repeat(STREAM_BUFFER_MAX - 3) + "xyz");
    expect(state().truncatedDropped.T).toBe(4_467);
  });

  it("leaves the count alone when nothing is cut", () => {
    state().appendBuffer("T", "hello ");
    state().appendBuffer("T", "world");
    expect(state().buffers.T).toBe("hello world");
    expect(state().truncatedDropped.T).toBeUndefined();
  });

  it("adds reported losses to the same count, from 0, and clears per task", () => {
    state().recordDropped("T", 3);
    state().recordDropped("T", 2);
    state().appendBuffer("U", "u");
    expect(state().truncatedDropped).toEqual({ T: 5 });
    state().clearBuffer("T");
    expect(state()).toMatchObject({ buffers: { T: "", U: "u" }, truncatedDropped: { T: 0 } });
  });
});
