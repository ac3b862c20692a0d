"""zelk-desktop beside a minimal WebKitGTK window (zelk-bench-minimal-window), under Xvfb.

Reports, asserts nothing about time:
  - start to first paint and the memory of the process tree (main process plus its
    WebKitWebProcess / WebKitNetworkProcess children), median of a few runs;
  - the page's round trip of a trivial native call, sequential: zelk's invoke of
    `air_gapped_is_active` beside the minimal window's own message handler with reply;
  - channel throughput of the shell's bridge (zelk-shell-probe's `stream`, as the bridge test).

Both windows run the same way: WebKitWebDriver starts them (the desktop answers it only in
builds with automation), each session with its own Xvfb, compositing off and temporary
HOME/XDG folders shared by the runs of one program, so that after the first start the
desktop finds its database as a user would.

First paint is what the user sees: the page's first contentful paint (Paint Timing API),
that is the first frame with text or images in it. For zelk that is React's first render
into #root (index.html itself has no content); for the minimal window it is its static
text. Its time is performance.timeOrigin + the entry's startTime (wall clock, 1 ms), and
the start is when the program's process appears under the driver (polled every 0.5 ms).

The page clock is clamped to 1 ms, so a single call is not timed: the mean comes from 500
calls timed as a whole, the median and p99 from 10-call batches. Both windows are open
together for it and take turns of 50 calls, so that the ratio survives a busy machine. The minimal window also
times its own message handler natively (gaps between arrivals, microseconds) when run with
--round-trips; that figure is printed beside.

Environment: ZELK_DESKTOP_BIN, ZELK_MINIMAL_WINDOW_BIN, ZELK_SHELL_PROBE (optional),
ZELK_BENCH_RUNS (default 5), ZELK_BENCH_CALLS (default 500).
"""

import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from zelk_e2e import Session, _start_xvfb, child_pids as children  # noqa: E402

RUNS = int(os.environ.get("ZELK_BENCH_RUNS", "5"))
CALLS = int(os.environ.get("ZELK_BENCH_CALLS", "500"))
BATCH = 10
CHANNEL_MESSAGES = 20000
IDLE_SECONDS = 3.0
WEBKIT_CHILDREN = ("WebKitWebProces", "WebKitNetworkP")  # comm is cut at 15 characters


# -- processes --------------------------------------------------------------------------
def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def rollup(pid):
    """RSS and PSS of one process in MiB, from smaps_rollup."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Rss", "Pss"):
                    values[key] = int(rest.split()[0]) / 1024
    except OSError:
        return 0.0, 0.0
    return values.get("Rss", 0.0), values.get("Pss", 0.0)


def tree_memory(main_pid):
    """Sums over the main process and its WebKit children; other children are listed apart."""
    rss, pss = rollup(main_pid)
    parts = {"main": (rss, pss)}
    others = {}
    for child in children(main_pid):
        name = comm(child)
        r, p = rollup(child)
        if name.startswith(WEBKIT_CHILDREN):
            rss += r
            pss += p
            key = "web" if name.startswith("WebKitWeb") else "network"
            prev = parts.get(key, (0.0, 0.0))
            parts[key] = (prev[0] + r, prev[1] + p)
        else:
            others[name] = (r, p)
    return rss, pss, parts, others


class ProgramWatch(threading.Thread):
    """Notes the wall-clock time at which the driver's child (the program) first exists."""

    def __init__(self, session):
        super().__init__(daemon=True)
        self.session = session
        self.pid = None
        self.seen = None
        self.stop = False

    def run(self):
        while not self.stop and self.pid is None:
            driver = self.session.procs[1].pid if len(self.session.procs) > 1 else None
            if driver:
                kids = children(driver)
                if kids:
                    self.seen = time.time()
                    self.pid = kids[0]
                    return
            time.sleep(0.0005)


# -- one session ------------------------------------------------------------------------
class Run:
    def __init__(self, binary, shared):
        self.session = Session(binary, timeout=60)
        # One HOME and XDG set for every run of the program: later starts are warm ones.
        self.session.home = shared["home"]
        self.session.xdg = shared["xdg"]

    def start(self):
        watch = ProgramWatch(self.session)
        watch.start()
        try:
            self.session.start()
        except Exception:
            watch.stop = True
            self.session.close()
            print(self.session.log())
            raise
        watch.join(5)
        if watch.pid is None:
            raise RuntimeError("the program's process was not seen under the driver")
        self.pid, self.started = watch.pid, watch.seen
        return self

    def first_paint(self, content_check):
        """Seconds from process start to first contentful paint, to the page's navigation start
        (the program's own start-up) and to the load event's end."""
        s = self.session
        script = ("const p = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint');"
                  "const n = performance.getEntriesByType('navigation')[0];"
                  "return p && (" + content_check + ") ? {origin: performance.timeOrigin, paint: p.startTime,"
                  " load: n ? n.loadEventEnd : null} : null;")
        v = s.wait_for(lambda: s.execute(script), timeout=30, interval=0.05, what="the first contentful paint")
        origin = v["origin"] / 1000
        return {"paint": origin + v["paint"] / 1000 - self.started, "navigation": origin - self.started,
                "load": origin + v["load"] / 1000 - self.started if v["load"] else None}

    def close(self):
        self.session.close()
        log = self.session.log()
        self.session.cleanup()
        return log


def shared_dirs(root, name):
    base = os.path.join(root, name)
    home = os.path.join(base, "home")
    xdg = {k: os.path.join(base, k.lower()) for k in
           ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR")}
    for d in [home, *xdg.values()]:
        os.makedirs(d, mode=0o700, exist_ok=True)
    return {"home": home, "xdg": xdg}


# -- page-side timing -------------------------------------------------------------------
ROUND_TRIPS = """(async () => {
    const call = %s;
    const calls = arguments[0], batch = arguments[1];
    for (let i = 0; i < 20; i++) await call();  // warm the path
    const start = performance.now();
    const batches = [];
    for (let b = 0; b < calls / batch; b++) {
      const t = performance.now();
      for (let i = 0; i < batch; i++) await call();
      batches.push((performance.now() - t) / batch);
    }
    return {mean: (performance.now() - start) / calls, batches};
})()"""

ZELK_CALL = "() => window.__ZELK_IPC__.invoke('air_gapped_is_active', {})"
# Refused by the grant table on the main thread: the bridge's path without the command pool.
ZELK_REFUSED_CALL = "() => window.__ZELK_IPC__.invoke('plugin:bench|none', {}).catch(() => null)"
MINIMAL_CALL = ("() => window.webkit.messageHandlers.bench.postMessage(JSON.stringify("
                "{kind: 'invoke', cmd: 'air_gapped_is_active', args: '{}'})).then(JSON.parse)")


def round_trips(pages, rounds=10):
    """pages: name -> (run, call). Both windows are up at once and take turns, a share of the
    calls each per round, so that a change of load on the machine reaches both alike."""
    share = max(BATCH, CALLS // rounds // BATCH * BATCH)
    seen = {name: {"means": [], "batches": []} for name in pages}
    for _ in range(rounds):
        for name, (run, call) in pages.items():
            got = run.session.settle(ROUND_TRIPS % call, share, BATCH)
            if "ok" not in got:
                raise RuntimeError(f"round trips of {name} failed: {got}")
            seen[name]["means"].append(got["ok"]["mean"])
            seen[name]["batches"] += got["ok"]["batches"]
    out = {}
    for name, v in seen.items():
        b = sorted(v["batches"])
        out[name] = {"mean": statistics.mean(v["means"]), "median": statistics.median(b),
                     "p99": b[min(len(b) - 1, int(0.99 * len(b)))], "calls": share * rounds}
    return out


def interleaved_round_trips(programs, dirs):
    runs = {}
    try:
        for name, (binary, content) in programs.items():
            runs[name] = Run(binary, dirs[name]).start()
            runs[name].first_paint(content)
        time.sleep(IDLE_SECONDS)
        return round_trips({"minimal": (runs["minimal"], MINIMAL_CALL), "zelk": (runs["zelk"], ZELK_CALL),
                            "zelk-refused": (runs["zelk"], ZELK_REFUSED_CALL)})
    finally:
        for run in runs.values():
            run.close()


def channel_throughput(probe):
    s = Session(probe, timeout=60)
    try:
        s.start()
        s.navigate("zelk://localhost/index.html")
        s.wait_for(lambda: s.text(s.find("#status")) == "bridge ready", what="the proof page")
        got = s.settle("""(async () => {
            const ipc = window.__ZELK_IPC__;
            const start = performance.now();
            for (let i = 0; i < arguments[1]; i++) await ipc.invoke('echo', {i});
            const mean = (performance.now() - start) / arguments[1];
            const t0 = performance.now();
            await new Promise(resolve => {
              let n = 0;
              const cb = ipc.transformCallback(() => { if (++n === arguments[0]) resolve(); });
              ipc.invoke('stream', {count: arguments[0], channel: {__zelkChannel: cb}});
            });
            return {mean, perSecond: Math.round(arguments[0] / ((performance.now() - t0) / 1000))};
        })()""", CHANNEL_MESSAGES, CALLS)
        return got.get("ok")
    finally:
        s.close()
        s.cleanup()


def native_round_trips(minimal, dirs):
    """The minimal window run directly: its own page loops, its native side times the gaps."""
    with open(os.devnull, "wb") as devnull:
        xvfb, display = _start_xvfb(devnull)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND", "DBUS_SESSION"))}
    env.update(dirs["xdg"])
    env.update({"HOME": dirs["home"], "DISPLAY": display, "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
                "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
    proc = subprocess.Popen([minimal, "--round-trips", str(CALLS)], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    timer = threading.Timer(60, proc.kill)
    timer.start()
    line = None
    try:
        for out in proc.stdout:
            if out.startswith("round-trip-us"):
                line = out.strip()
                break
    finally:
        timer.cancel()
        for p in (proc, xvfb):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
    return line


# -- the report -------------------------------------------------------------------------
def median_of(rows, key):
    values = [r[key] for r in rows if r.get(key) is not None]
    return statistics.median(values) if values else float("nan")


def main():
    zelk = os.environ.get("ZELK_DESKTOP_BIN")
    minimal = os.environ.get("ZELK_MINIMAL_WINDOW_BIN")
    probe = os.environ.get("ZELK_SHELL_PROBE")
    if not zelk or not minimal:
        print("ZELK_DESKTOP_BIN and ZELK_MINIMAL_WINDOW_BIN must name the programs")
        return 2
    root = tempfile.mkdtemp(prefix="zelk-winbench-")
    try:
        return report(root, zelk, minimal, probe)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def report(root, zelk, minimal, probe):
    programs = {
        "minimal": (minimal, "document.body.childElementCount > 0"),
        "zelk": (zelk, "document.getElementById('root').childElementCount > 0"),
    }
    dirs = {name: shared_dirs(root, name) for name in programs}
    results = {name: [] for name in programs}
    first_start = {}
    # Run 0 is each program's first start in its HOME; it is reported on its own.
    for i in range(RUNS + 1):
        for name, (binary, content) in programs.items():
            run = Run(binary, dirs[name]).start()
            try:
                row = run.first_paint(content)
                time.sleep(IDLE_SECONDS)
                rss, pss, parts, others = tree_memory(run.pid)
                row.update({"rss": rss, "pss": pss, "parts": parts, "others": others})
                if i == 0:
                    first_start[name] = row
                else:
                    results[name].append(row)
            finally:
                log = run.close()
            own = re.search(r"^first-paint-ms ([0-9.]+)$", log, re.M)
            row["own"] = float(own.group(1)) / 1000 if own else None

    print()
    print(f"desktop window benchmark: {RUNS} warm runs each (median), Xvfb, compositing off")
    for name in programs:
        f = first_start[name]
        print(f"  {name:12s} first start ever: first paint {f['paint'] * 1000:.0f} ms")
    for name in programs:
        rows = results[name]
        paint = [f"{r['paint'] * 1000:.0f}" for r in rows]
        print(f"  {name:12s} first paint {median_of(rows, 'paint') * 1000:.0f} ms (runs: {', '.join(paint)}),"
              f" navigation start {median_of(rows, 'navigation') * 1000:.0f} ms,"
              f" load event end {median_of(rows, 'load') * 1000:.0f} ms")
        if name == "minimal":
            print(f"  {name:12s} its own report (second animation frame after load, from /proc start):"
                  f" {median_of(rows, 'own') * 1000:.0f} ms")
        print(f"  {name:12s} memory RSS {median_of(rows, 'rss'):.1f} MiB, PSS {median_of(rows, 'pss'):.1f} MiB"
              " (main + WebKit processes)")
        last = rows[-1]
        detail = ", ".join(f"{k} {v[0]:.1f}/{v[1]:.1f}" for k, v in last["parts"].items())
        print(f"  {name:12s}   last run RSS/PSS MiB: {detail}")
        for other, (r, p) in last["others"].items():
            print(f"  {name:12s}   other child {other} (not summed): RSS {r:.1f} MiB, PSS {p:.1f} MiB")
    z, m = results["zelk"], results["minimal"]
    print(f"  ratio zelk/minimal: first paint {median_of(z, 'paint') / median_of(m, 'paint'):.2f},"
          f" RSS {median_of(z, 'rss') / median_of(m, 'rss'):.2f}, PSS {median_of(z, 'pss') / median_of(m, 'pss'):.2f}"
          " (targets: first paint at most 1.2, PSS at most 1.15)")

    invoke = interleaved_round_trips(programs, dirs)
    whats = {"minimal": "message handler with reply", "zelk": "invoke air_gapped_is_active",
             "zelk-refused": "invoke refused on the main thread (no command pool)"}
    for name, what in whats.items():
        v = invoke[name]
        print(f"  {name:12s} {what}: mean {v['mean']:.3f} ms over {v['calls']} sequential calls;"
              f" {BATCH}-call batches median {v['median']:.3f} ms, p99 {v['p99']:.3f} ms")
    print(f"  ratio zelk/minimal round trip: mean {invoke['zelk']['mean'] / invoke['minimal']['mean']:.2f},"
          f" median {invoke['zelk']['median'] / invoke['minimal']['median']:.2f}"
          " (target: ratio at most 1.2)")
    native = native_round_trips(minimal, dirs["minimal"])
    if native:
        print(f"  {'minimal':12s} native-side message handler round trip (gaps between arrivals): {native}")

    if probe:
        ch = channel_throughput(probe)
        if ch:
            print(f"  {'shell probe':12s} invoke echo mean {ch['mean']:.3f} ms over {CALLS};"
                  f" channel {ch['perSecond']} messages/s ({CHANNEL_MESSAGES} messages)")
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
