// Client of the shell's process plugin: open an address with the system's handler, and
// spawn programs whose output streams back on a channel.
import { Channel } from "../channel";
import { invoke } from "../ipc";

/** Opens a URL (or path) with the system's default handler, or with `openWith`. */
export function open(path: string, openWith?: string): Promise<void> {
  return invoke("plugin:shell|open", { path, with: openWith ?? null });
}

export interface SpawnOptions {
  cwd?: string;
  env?: Record<string, string>;
  encoding?: string;
}

export interface TerminatedPayload {
  code: number | null;
  signal: number | null;
}

type ChildEvent =
  | { event: "Stdout"; payload: string }
  | { event: "Stderr"; payload: string }
  | { event: "Terminated"; payload: TerminatedPayload }
  | { event: "Error"; payload: string };

type Handler<T> = (value: T) => void;

class Emitter<Events extends Record<string, unknown>> {
  private handlers = new Map<keyof Events, Set<Handler<never>>>();

  on<K extends keyof Events>(name: K, handler: Handler<Events[K]>): this {
    if (!this.handlers.has(name)) this.handlers.set(name, new Set());
    this.handlers.get(name)!.add(handler as Handler<never>);
    return this;
  }

  off<K extends keyof Events>(name: K, handler: Handler<Events[K]>): this {
    this.handlers.get(name)?.delete(handler as Handler<never>);
    return this;
  }

  protected fire<K extends keyof Events>(name: K, value: Events[K]): void {
    for (const h of this.handlers.get(name) ?? []) (h as Handler<Events[K]>)(value);
  }
}

export class OutputStream extends Emitter<{ data: string }> {
  push(data: string): void {
    this.fire("data", data);
  }
}

export class Child {
  constructor(readonly pid: number) {}

  write(data: string | number[]): Promise<void> {
    return invoke("plugin:shell|stdin_write", { pid: this.pid, buffer: data });
  }

  kill(): Promise<void> {
    return invoke("plugin:shell|kill", { cmd: "killChild", pid: this.pid });
  }
}

export class Command extends Emitter<{ close: TerminatedPayload; error: string }> {
  readonly stdout = new OutputStream();
  readonly stderr = new OutputStream();

  private constructor(
    readonly program: string,
    readonly args: string[],
    readonly options: SpawnOptions,
  ) {
    super();
  }

  static create(program: string, args: string | string[] = [], options: SpawnOptions = {}): Command {
    return new Command(program, typeof args === "string" ? [args] : args, options);
  }

  async spawn(): Promise<Child> {
    const onEvent = new Channel<ChildEvent>((e) => {
      switch (e.event) {
        case "Stdout":
          this.stdout.push(e.payload);
          break;
        case "Stderr":
          this.stderr.push(e.payload);
          break;
        case "Terminated":
          this.fire("close", e.payload);
          break;
        case "Error":
          this.fire("error", e.payload);
          break;
      }
    });
    const pid = await invoke<number>("plugin:shell|spawn", {
      program: this.program,
      args: this.args,
      options: this.options,
      onEvent,
    });
    return new Child(pid);
  }
}
