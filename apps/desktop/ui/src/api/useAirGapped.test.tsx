// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../test/fakeShell";
import { useAirGapped } from "./useAirGapped";

vi.mock("../shell", async () => (await import("../test/fakeShell")).shellModule);

beforeEach(() => fake.reset());

describe("useAirGapped", () => {
  it("asks both queries at once and stores the answers", async () => {
    const active = fake.defer("air_gapped_is_active");
    const hosts = fake.defer("air_gapped_allowed_hosts");
    const { result } = renderHook(() => useAirGapped());
    expect(result.current).toEqual({ isAirGapped: false, allowedHosts: [], loading: true });
    expect(fake.calls).toEqual([
      { cmd: "air_gapped_is_active", args: {} },
      { cmd: "air_gapped_allowed_hosts", args: {} },
    ]);
    await act(async () => {
      active.resolve(true);
      hosts.resolve(["ollama.local", "git.internal"]);
    });
    expect(result.current).toEqual({ isAirGapped: true, allowedHosts: ["ollama.local", "git.internal"], loading: false });
  });

  it("falls back to not air-gapped when either query fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.answer("air_gapped_is_active", true);
    fake.fail("air_gapped_allowed_hosts", "invalid args");
    const { result } = renderHook(() => useAirGapped());
    await act(async () => undefined);
    expect(result.current).toEqual({ isAirGapped: false, allowedHosts: [], loading: false });
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("ignores answers that arrive after unmount", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const active = fake.defer("air_gapped_is_active");
    fake.answer("air_gapped_allowed_hosts", []);
    const { result, unmount } = renderHook(() => useAirGapped());
    unmount();
    await act(async () => active.resolve(true));
    expect(result.current.loading).toBe(true);
    expect(error).not.toHaveBeenCalled();
  });
});
