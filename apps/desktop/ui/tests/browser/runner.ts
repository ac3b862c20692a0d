// Drives the desktop's real command table through zelk-ipc-runner (one JSON request per
// line on stdin, one reply per line on stdout), so a page's calls can reach it.

import { type ChildProcessWithoutNullStreams, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { Page } from "playwright-core";

const REPO = new URL("../../../../../", import.meta.url).pathname;

/**
 * The runner binary: ZELK_IPC_RUNNER when set (it must then exist), else the debug
 * build's, else none.
 */
export function runnerPath(): string | null {
  const named = process.env.ZELK_IPC_RUNNER;
  if (named) {
    if (!existsSync(named)) throw new Error(`ZELK_IPC_RUNNER=${named} does not exist`);
    return named;
  }
  const built = join(REPO, "build/debug/bin/zelk-ipc-runner");
  return existsSync(built) ? built : null;
}

export type RunnerReply = { ok: unknown } | { err: unknown };

export interface Runner {
  /** The runner's temporary HOME. */
  readonly home: string;
  call(cmd: string, args: Record<string, unknown>): Promise<RunnerReply>;
  stop(): Promise<void>;
}

/** Starts the runner with a fresh temporary HOME (its own ~/.zelk database). */
export function startRunner(binary: string): Runner {
  const home = mkdtempSync(join(tmpdir(), "zelk-ui-runner-"));
  const child: ChildProcessWithoutNullStreams = spawn(binary, [], {
    env: { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: home, ZELK_SANDBOX_MODE: "1" },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d: Buffer) => (stderr += d.toString()));
  const pending = new Map<number, (reply: RunnerReply) => void>();
  let nextId = 1;
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));

  createInterface({ input: child.stdout }).on("line", (line) => {
    const msg = JSON.parse(line) as { id?: number; ok?: unknown; err?: unknown };
    if (typeof msg.id !== "number") return; // events and channel messages
    const settle = pending.get(msg.id);
    pending.delete(msg.id);
    settle?.("err" in msg ? { err: msg.err } : { ok: msg.ok ?? null });
  });
  child.on("exit", (code) => {
    for (const settle of pending.values()) settle({ err: `runner exited (${code}): ${stderr}` });
    pending.clear();
  });

  return {
    home,
    call(cmd, args) {
      const id = nextId++;
      return new Promise((resolve) => {
        pending.set(id, resolve);
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      });
    },
    async stop() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGKILL"), 5_000);
      await exited;
      clearTimeout(timer);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** Installs window.__ZELK_IPC__ so that every invoke of the page goes to the runner. */
export async function installRunnerBridge(page: Page, runner: Runner): Promise<void> {
  const home = runner.home;
  await page.exposeBinding("__zelkRunnerInvoke", (_source, cmd: string, args: Record<string, unknown>) =>
    runner.call(cmd, args),
  );
  await page.addInitScript((home: string) => {
    type Reply = { ok: unknown } | { err: unknown };
    const w = window as unknown as Record<string, unknown>;
    const forward = w.__zelkRunnerInvoke as (cmd: string, args: unknown) => Promise<Reply>;
    const calls: Array<{ cmd: string; args: unknown }> = [];
    w.__ZELK_CALLS__ = calls;
    w.__ZELK_IPC__ = {
      async invoke(cmd: string, args: Record<string, unknown> = {}) {
        const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
        // Event subscriptions belong to the shell, not the command table.
        if (cmd.startsWith("plugin:event|")) return cmd.endsWith("|listen") ? 0 : null;
        // The shell's path plugin answers the home folder, which is the runner's.
        if (cmd === "plugin:path|resolve_directory" && args.directory === "Home") return home;
        calls.push({ cmd, args: sent });
        const reply = await forward(cmd, sent);
        if ("err" in reply) throw reply.err;
        return reply.ok;
      },
      transformCallback: () => 0,
      unregisterCallback: () => undefined,
    };
  }, home);
}
