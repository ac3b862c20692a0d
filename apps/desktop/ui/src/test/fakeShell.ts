// A fake of the bridge module for unit tests: records every (command, arguments) and
// answers from replies set per command. A command without a reply rejects, so an
// unexpected call shows up as a failure.
//
//   vi.mock("../shell", async () => (await import("../test/fakeShell")).shellModule);

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Reply = (args: Record<string, unknown>) => Promise<unknown>;

class FakeShell {
  calls: Call[] = [];
  private replies = new Map<string, Reply>();
  listeners: Array<{ event: string; handler: (e: { event: string; id: number; payload: unknown }) => void }> = [];
  unlistened: string[] = [];

  reset() {
    this.calls = [];
    this.replies.clear();
    this.listeners = [];
    this.unlistened = [];
  }

  answer(cmd: string, value: unknown) {
    this.replies.set(cmd, () => Promise.resolve(value));
  }

  /** Answers from the call's arguments, e.g. settings_get by key. */
  answerWith(cmd: string, reply: (args: Record<string, unknown>) => unknown) {
    this.replies.set(cmd, async (args) => reply(args));
  }

  fail(cmd: string, error: unknown) {
    this.replies.set(cmd, () => Promise.reject(error));
  }

  /** A reply the test settles itself, for ordering and unmount cases. */
  defer(cmd: string) {
    let resolve!: (v: unknown) => void;
    let reject!: (e: unknown) => void;
    const promise = new Promise<unknown>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    this.replies.set(cmd, () => promise);
    return { resolve, reject };
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const reply = this.replies.get(cmd);
    return reply ? reply(args) : Promise.reject(`no reply for ${cmd}`);
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }
}

export const fake = new FakeShell();

export class FakeChannel<T> {
  static next = 1;
  readonly id = FakeChannel.next++;
  onmessage: (message: T) => void = () => undefined;
}

export const shellModule = {
  invoke: (cmd: string, args: Record<string, unknown> = {}) => fake.invoke(cmd, args),
  listen: async (event: string, handler: (e: { event: string; id: number; payload: unknown }) => void) => {
    const entry = { event, handler };
    fake.listeners.push(entry);
    return () => {
      fake.listeners = fake.listeners.filter((l) => l !== entry);
      fake.unlistened.push(event);
    };
  },
  emit: async () => undefined,
  Channel: FakeChannel,
};
