// Browser harness: serves the built front end on 127.0.0.1 (with the shell's content-security
// policy), drives Debian's chromium through playwright-core, and installs a fake native
// bridge before the page's scripts run. The fake records every (command, arguments) and
// answers from fixtures.

import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, sep } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll } from "vitest";

const DIST = new URL("../../dist/", import.meta.url).pathname;
const CHROMIUM = process.env.ZELK_CHROMIUM ?? "/usr/bin/chromium";

// The policy the desktop shell sends with the start page (without its per-build hashes).
const CSP =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
  "script-src 'self'; font-src 'self' data:; connect-src 'self' ipc:; frame-src 'none'";

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
};

export interface StaticServer {
  url: string;
  close: () => Promise<void>;
}

/** Serves dist/ like the shell: exact files, and the start page for anything else. */
export async function serveDist(): Promise<StaticServer> {
  if (!existsSync(join(DIST, "index.html"))) {
    throw new Error(`no build at ${DIST}: run \`npm run build\` first`);
  }
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(DIST, path));
    if (!file.startsWith(DIST) || !existsSync(file) || file.endsWith(sep)) file = join(DIST, "index.html");
    const type = TYPES[extname(file)] ?? "application/octet-stream";
    const headers: Record<string, string> = { "Content-Type": type, "Cache-Control": "no-store" };
    if (type === "text/html") headers["Content-Security-Policy"] = CSP;
    res.writeHead(200, headers);
    res.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

export async function launchChromium(): Promise<Browser> {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} not found: run scripts/setup`);
  // Chromium refuses its sandbox as root; only then go without it.
  const asRoot = typeof process.getuid === "function" && process.getuid() === 0;
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: asRoot ? ["--no-sandbox"] : [],
  });
}

/**
 * One answer of the fake bridge; `when` picks it by a subset of the arguments, `delayMs`
 * holds it back that long (a slow native call).
 */
export interface Reply {
  when?: Record<string, unknown>;
  ok?: unknown;
  err?: unknown;
  delayMs?: number;
}
export type Fixtures = Record<string, Reply[]>;

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * Installs window.__ZELK_IPC__ (the shell's global: invoke, transformCallback,
 * unregisterCallback) before any page script. Application commands are recorded and
 * answered from fixtures; a command without a fixture rejects with a text, like the
 * shell's own argument errors, so nothing passes by accident. Event subscriptions are
 * served here, and `window.__ZELK_FAKE__.emit(event, payload)` delivers an event.
 */
export async function installFakeBridge(page: Page, fixtures: Fixtures): Promise<void> {
  await page.addInitScript((fx: Fixtures) => {
    const calls: RecordedCall[] = [];
    const callbacks = new Map<number, (value: unknown) => void>();
    const listeners = new Map<number, { event: string; handler: number }>();
    let nextId = 1;
    const matches = (when: Record<string, unknown> | undefined, args: Record<string, unknown>) =>
      !when || Object.entries(when).every(([k, v]) => JSON.stringify(args[k]) === JSON.stringify(v));
    // The first reply whose `when` fits, or a rejection when none does.
    const answer = (cmd: string, replies: Reply[], sent: Record<string, unknown>): Promise<unknown> => {
      const reply = replies.find((r) => matches(r.when, sent));
      if (!reply) return Promise.reject(`fake bridge: no fixture for ${cmd}`);
      const settle = () => ("err" in reply ? Promise.reject(reply.err) : Promise.resolve(reply.ok ?? null));
      // Only a slow answer waits for a timer (a test may run the page on a fake clock).
      if (!reply.delayMs) return settle();
      return new Promise((resolve) => setTimeout(resolve, reply.delayMs)).then(settle);
    };
    const events: Record<string, (args: Record<string, unknown>) => unknown> = {
      "plugin:event|listen": (args) => {
        const id = nextId++;
        listeners.set(id, { event: args.event as string, handler: args.handler as number });
        return id;
      },
      "plugin:event|unlisten": (args) => listeners.delete(args.eventId as number) && null,
      "plugin:event|emit": () => null,
    };
    const w = window as unknown as Record<string, unknown>;
    w.__ZELK_CALLS__ = calls;
    w.__ZELK_FAKE__ = {
      answer,
      emit(event: string, payload: unknown) {
        for (const [id, l] of listeners) if (l.event === event) callbacks.get(l.handler)?.({ event, id, payload });
      },
      send(channel: number, message: unknown) {
        callbacks.get(channel)?.(message);
      },
    };
    w.__ZELK_IPC__ = {
      invoke(cmd: string, args: Record<string, unknown> = {}) {
        // Serialised as the real bridge does (a Channel becomes its reference).
        const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
        if (cmd in events) return Promise.resolve(events[cmd]!(sent));
        calls.push({ cmd, args: sent });
        return answer(cmd, fx[cmd] ?? [], sent);
      },
      transformCallback(fn: (value: unknown) => void) {
        const id = nextId++;
        callbacks.set(id, fn);
        return id;
      },
      unregisterCallback(id: number) {
        callbacks.delete(id);
      },
    };
  }, fixtures);
}

/** Delivers a native event to the page's subscribers, as the shell would. */
export function emitNative(page: Page, event: string, payload: unknown): Promise<void> {
  return page.evaluate(
    ([e, p]) => (window as unknown as { __ZELK_FAKE__: { emit: (e: unknown, p: unknown) => void } }).__ZELK_FAKE__.emit(e, p),
    [event, payload] as const,
  );
}

export function recordedCalls(page: Page): Promise<RecordedCall[]> {
  return page.evaluate(() => (window as unknown as { __ZELK_CALLS__: RecordedCall[] }).__ZELK_CALLS__);
}

/**
 * Resolves once the page has run what was already queued when it was called: promise
 * continuations, a render the page has scheduled (posted tasks run in order) and the next
 * frame. For a check that something did not happen: it ends by order, not by time.
 */
export function pageSettled(page: Page): Promise<void> {
  return page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        const posted = () =>
          new Promise<void>((done) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => done();
            channel.port2.postMessage(null);
          });
        void posted().then(() => requestAnimationFrame(() => void posted().then(resolve)));
      }),
  );
}

/** Settings as the native side stores them: JSON text per key, null when absent. */
export function settingsFixture(values: Record<string, string | null>): Reply[] {
  return Object.entries(values).map(([key, value]) => ({ when: { key }, ok: value }));
}

/**
 * Lets a test change answers while the page runs (a list that grows after a registration, a
 * refusal that a retry gets past). Call after installFakeBridge and before page.goto; then
 * setReplies swaps one command's fixture. Calls stay recorded as before.
 */
export async function allowReplyChanges(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    const base = w.__ZELK_IPC__ as { invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown> };
    // The fake bridge's own way of picking and settling a reply.
    const { answer } = w.__ZELK_FAKE__ as {
      answer: (cmd: string, replies: Reply[], sent: Record<string, unknown>) => Promise<unknown>;
    };
    const replaced: Record<string, Reply[]> = {};
    w.__ZELK_REPLACED__ = replaced;
    w.__ZELK_IPC__ = {
      ...base,
      invoke(cmd: string, args: Record<string, unknown> = {}) {
        const replies = replaced[cmd];
        if (!replies) return base.invoke(cmd, args);
        const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
        (w.__ZELK_CALLS__ as RecordedCall[]).push({ cmd, args: sent });
        return answer(cmd, replies, sent);
      },
    };
  });
}

export function setReplies(page: Page, cmd: string, replies: Reply[]): Promise<void> {
  return page.evaluate(
    ([c, r]) => {
      (window as unknown as { __ZELK_REPLACED__: Record<string, Reply[]> }).__ZELK_REPLACED__[c as string] = r as Reply[];
    },
    [cmd, replies] as const,
  );
}

export interface PageOptions {
  viewport?: { width: number; height: number };
  colorScheme?: "light" | "dark";
  permissions?: string[];
  /** Default timeout of the page's waits, when the test wants it shorter than playwright's. */
  timeout?: number;
}

export interface OpenOptions extends PageOptions {
  /** Appended to the served address (a hash route). */
  at?: string;
  /** Lets the test swap answers while the page runs (setReplies). */
  replyChanges?: boolean;
  /** Runs after the bridge is in place and before the page loads (listeners, clock, extra scripts). */
  prepare?: (page: Page) => Promise<void> | void;
}

export interface BrowserSession {
  /** The served build's address. */
  readonly url: string;
  /** A fresh page in its own context; it is closed after the test. */
  newPage(options?: PageOptions): Promise<Page>;
  /** A fresh page with the fake bridge answering from `fixtures`, loaded at `options.at`. */
  open(fixtures: Fixtures, options?: OpenOptions): Promise<Page>;
}

/**
 * Serves dist/ and starts chromium once for the enclosing suite, and closes every page the
 * test opened after it. Call at the top of a test file or inside a describe.
 */
export function browserSession(): BrowserSession {
  let server: StaticServer | undefined;
  let browser: Browser | undefined;
  const contexts = new Set<BrowserContext>();

  beforeAll(async () => {
    server = await serveDist();
    browser = await launchChromium();
  });
  afterEach(async () => {
    await Promise.all([...contexts].map((c) => c.close()));
    contexts.clear();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  const newPage = async (options: PageOptions = {}) => {
    if (!browser) throw new Error("browserSession: the browser is not started yet");
    const context = await browser.newContext({
      ...(options.viewport ? { viewport: options.viewport } : {}),
      ...(options.colorScheme ? { colorScheme: options.colorScheme } : {}),
    });
    contexts.add(context);
    if (options.permissions) await context.grantPermissions(options.permissions);
    const page = await context.newPage();
    if (options.timeout !== undefined) page.setDefaultTimeout(options.timeout);
    return page;
  };

  return {
    get url() {
      if (!server) throw new Error("browserSession: the build is not served yet");
      return server.url;
    },
    newPage,
    async open(fixtures, options = {}) {
      const page = await newPage(options);
      await installFakeBridge(page, fixtures);
      if (options.replyChanges) await allowReplyChanges(page);
      await options.prepare?.(page);
      await page.goto(this.url + (options.at ?? ""));
      return page;
    },
  };
}

/** Saves a screenshot under $ZELK_SHOTS when it is set; does nothing otherwise. */
export async function shotIfAsked(page: Page, name: string, options: { fullPage?: boolean } = {}): Promise<void> {
  const dir = process.env.ZELK_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`), ...options });
}

const STAMP = [2026, 31, 0, 0, 0, 0, 0, 0, 0];

/** A project as project_list answers it; `fields` replace the defaults. */
export function projectRecord(fields: Record<string, unknown> = {}) {
  return {
    id: "01JH5Z4W6Q2V8N3K7R9T0M1B2C",
    name: "repo",
    path: "/home/dev/repo",
    gitProvider: null as unknown,
    gitOwner: null as string | null,
    gitRepo: null as string | null,
    branchProtectionEnabled: false,
    quickModeEnabled: false,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

/** A project with a GitHub remote and branch protection on. */
export function githubProject(fields: Record<string, unknown> = {}) {
  return projectRecord({
    gitProvider: { kind: "git_hub" },
    gitOwner: "dev",
    gitRepo: "repo",
    branchProtectionEnabled: true,
    ...fields,
  });
}

/** The answers the frame's footer asks for on every start (air-gapped state, queue, sync). */
export function footerFixtures(syncStatus: unknown = null): Fixtures {
  return {
    air_gapped_is_active: [{ ok: false }],
    air_gapped_allowed_hosts: [{ ok: [] }],
    telemetry_queue_size: [{ ok: 0 }],
    cloud_sync_status: [{ ok: syncStatus }],
  };
}
