"""Drives a real GTK/WebKit program of ours under Xvfb through WebKitWebDriver.

Standard library only. Every session gets its own X server (chosen with -displayfd), its own
driver port and its own temporary HOME and XDG folders, so tests can run in parallel.
"""

import base64
import http.server
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request


class WebDriverError(Exception):
    def __init__(self, status, body):
        super().__init__(f"WebDriver {status}: {body}")
        self.status = status
        self.body = body


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def child_pids(pid):
    """The direct children of `pid` (of all its threads); none once it has gone."""
    found = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


def _start_xvfb(log):
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_fd,), stdout=log, stderr=log, start_new_session=True)
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + 15
    with os.fdopen(read_fd, "rb") as pipe:
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        proc.kill()
        raise RuntimeError("Xvfb did not report a display")
    return proc, ":" + number.decode().strip()


class Session:
    """One program under one driver: start() launches everything, close() ends it all."""

    def __init__(self, binary, env=None, timeout=30):
        self.binary = binary
        self.extra_env = dict(env or {})
        self.timeout = timeout
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="zelk-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.xdg = {
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            "XDG_DATA_HOME": os.path.join(self.tmp, "data"),
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "XDG_STATE_HOME": os.path.join(self.tmp, "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.tmp, "runtime"),
        }
        for d in [self.home, *self.xdg.values()]:
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.log_path = os.path.join(self.tmp, "session.log")
        self.session_id = None

    # -- life cycle -------------------------------------------------------------------
    def start(self):
        self._log = log = open(self.log_path, "ab")
        xvfb, display = _start_xvfb(log)
        self.procs.append(xvfb)
        self.port = _free_port()
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND", "DBUS_SESSION"))}
        env.update(self.xdg)
        env.update({
            "HOME": self.home,
            "DISPLAY": display,
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        })
        env.update(self.extra_env)
        self.env = env
        driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env, stdout=log, stderr=log,
                                  start_new_session=True)
        self.procs.append(driver)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + 10
        while True:
            try:
                self._request("GET", "/status", timeout=1)
                break
            except (OSError, WebDriverError):
                if time.monotonic() > deadline:
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": self.binary, "args": []}}}}
        # Without automation allowed in the program the driver never answers: time out.
        value = self._request("POST", "/session", caps, timeout=self.timeout)
        self.session_id = value["sessionId"]
        self._request("POST", self._s("/timeouts"), {"script": 30000, "implicit": 0})
        return self

    def close(self):
        if self.session_id:
            try:
                self._request("DELETE", self._s(""), timeout=10)
            except Exception:
                pass
            self.session_id = None
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        self.procs = []
        if getattr(self, "_log", None):
            self._log.close()
            self._log = None

    def cleanup(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")[-4000:]
        except OSError:
            return ""

    # -- protocol ---------------------------------------------------------------------
    def _s(self, path):
        return f"/session/{self.session_id}{path}"

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.code, e.read().decode(errors="replace")) from None

    def execute(self, script, *args):
        return self._request("POST", self._s("/execute/sync"), {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with `done` as its last argument; returns what it passes to done."""
        return self._request("POST", self._s("/execute/async"), {"script": script, "args": list(args)})

    def settle(self, expression, *args):
        """Awaits a promise-valued expression in the page: {"ok": value} or {"err": rejection}."""
        script = ("const done = arguments[arguments.length - 1];"
                  "Promise.resolve().then(() => (" + expression + "))"
                  ".then(v => done({ok: v === undefined ? null : v}), e => done({err: e === undefined ? null :"
                  " (e instanceof Error ? {error: String(e)} : e)}));")
        return self.execute_async(script, *args)

    def invoke(self, cmd, args=None):
        """Calls a native command from the page: {"ok": result} or {"err": rejection}."""
        return self.settle("window.__ZELK_IPC__.invoke(arguments[0], arguments[1])", cmd,
                           args if args is not None else {})

    def title(self):
        return self._request("GET", self._s("/title"))

    def url(self):
        return self._request("GET", self._s("/url"))

    def navigate(self, url):
        return self._request("POST", self._s("/url"), {"url": url})

    def refresh(self):
        return self._request("POST", self._s("/refresh"), {})

    def window_rect(self):
        return self._request("GET", self._s("/window/rect"))

    def set_window_rect(self, **rect):
        return self._request("POST", self._s("/window/rect"), rect)

    def find(self, css):
        value = self._request("POST", self._s("/element"), {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def click(self, element):
        return self._request("POST", self._s(f"/element/{element}/click"), {})

    def text(self, element):
        return self._request("GET", self._s(f"/element/{element}/text"))

    def screenshot(self):
        # WebKit takes the picture after the next presentation update, which an idle page
        # never has: a 1-pixel, all but transparent blinker keeps frames coming meanwhile.
        self.execute("""
            const d = document.createElement('div');
            d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.01';
            document.documentElement.appendChild(d);
            let n = 0;
            window.__zelkE2eBlink = true;
            const tick = () => {
              if (!window.__zelkE2eBlink) return d.remove();
              d.style.opacity = (n++ % 2) ? '0.01' : '0.02';
              requestAnimationFrame(tick);
            };
            requestAnimationFrame(tick);""")
        try:
            return base64.b64decode(self._request("GET", self._s("/screenshot"), timeout=20))
        finally:
            self.execute("window.__zelkE2eBlink = false;")

    def wait_booted(self, timeout=20):
        """Until the application has replaced the boot surface that the start page carries."""
        self.wait_for(lambda: self.execute(
            "const root = document.getElementById('root');"
            " return root.childElementCount > 0 && !root.querySelector('[data-testid=boot-surface]')"),
            timeout=timeout, what="the application to boot")

    def settled(self):
        """Returns once the page has run what was already queued: its promise continuations, a
        render it has scheduled (posted tasks run in order) and the next frame. For a check that
        something did not happen, and before a key the page answers only after its next render."""
        self.execute_async("""const done = arguments[arguments.length - 1];
            const posted = () => new Promise(r => {
              const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(null); });
            posted().then(() => requestAnimationFrame(() => posted().then(() => done(null))));""")

    def wait_still(self, what="the page to stop moving", timeout=15):
        """Until nothing on the page moves (before a picture): no CSS animation or transition
        running but endless ones, and every chart line drawn in (its curves the same over two frames)."""
        script = """const done = arguments[arguments.length - 1];
            const look = () => JSON.stringify([
              document.getAnimations().filter(a => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity).length,
              [...document.querySelectorAll('.recharts-curve')].map(c =>
                [c.getAttribute('d'), c.getAttribute('stroke-dasharray'), getComputedStyle(c).strokeDasharray])]);
            const before = look();
            requestAnimationFrame(() => requestAnimationFrame(() => {
              const after = look();
              done(after === before && after.startsWith('[0,'));
            }));"""
        self.wait_for(lambda: self.execute_async(script), timeout=timeout, what=what)

    def wait_for(self, predicate, timeout=10, interval=0.05, what="condition"):
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(interval)


# Commits of test repositories: a fixed author and no user or system git configuration.
GIT_ENV = {"GIT_AUTHOR_NAME": "e2e", "GIT_AUTHOR_EMAIL": "e2e@localhost", "GIT_COMMITTER_NAME": "e2e",
           "GIT_COMMITTER_EMAIL": "e2e@localhost", "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1"}


def git(cwd, *args):
    subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True, env={**os.environ, **GIT_ENV})


def make_repo(parent, name="repo", push=True):
    """parent/name on main with one commit, and a bare parent/origin.git as its origin (pushed to unless
    push is False). Registration takes repositories under the session's HOME only, so parent lies there."""
    origin, repo = os.path.join(parent, "origin.git"), os.path.join(parent, name)
    os.makedirs(origin)
    os.makedirs(repo)
    git(origin, "init", "-q", "--bare", "-b", "main")
    git(repo, "init", "-q", "-b", "main")
    with open(os.path.join(repo, "README.md"), "w") as f:
        f.write(f"# {name}\n")
    git(repo, "add", "-A")
    git(repo, "commit", "-q", "-m", "base")
    git(repo, "remote", "add", "origin", origin)
    if push:
        git(repo, "push", "-q", "origin", "main")
    return repo


# The key under which WebDriver hands out an element reference.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def shots_dir(session):
    """Where a test keeps its screenshots: $ZELK_E2E_SHOTS, or the session's own folder."""
    folder = os.environ.get("ZELK_E2E_SHOTS") or os.path.join(session.tmp, "shots")
    os.makedirs(folder, exist_ok=True)
    return folder


def send_json(handler, body):
    """Answers a stand-in's request with 200 and a JSON body."""
    data = json.dumps(body).encode()
    handler.send_response(200)
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    handler.wfile.write(data)


class LocalHttpServer:
    """A stand-in web service on 127.0.0.1, on a port of its own, served from a thread."""

    def __init__(self, handler):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def base(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SessionTestCase(unittest.TestCase):
    """One program session shared by the tests of a class (a session costs about a second)."""

    binary = None
    env = None

    @classmethod
    def setUpClass(cls):
        cls.session = Session(cls.binary, env=cls.session_env())
        cls.prepare(cls.session)
        try:
            cls.session.start()
        except Exception:
            cls.session.close()
            print(cls.session.log())
            cls.session.cleanup()
            raise

    @classmethod
    def session_env(cls):
        return cls.env

    @classmethod
    def invoke(cls, cmd, args=None):
        return cls.session.invoke(cmd, args)

    @classmethod
    def prepare(cls, session):
        """Runs before the program starts: fixtures in the session's HOME and XDG folders."""

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        if os.environ.get("ZELK_E2E_KEEP"):
            print("kept", cls.session.tmp)
        else:
            cls.session.cleanup()


def write_serving_mcp_config(home):
    """An MCP configuration the real server starts with although no embedding model ships here:
    it embeds through a local address that is never asked."""
    os.makedirs(os.path.join(home, ".zelk"), exist_ok=True)
    with open(os.path.join(home, ".zelk", "mcp.toml"), "w") as f:
        f.write('[server]\nlog_level = "info"\ndb_path = "~/.zelk/db.sqlite"\n\n[embeddings]\n'
                'backend = "ollama"\nmodel_path = ""\ntokenizer_path = ""\nollama_url = "http://127.0.0.1:9"\n\n'
                '[features]\nsearch_decisions_local = true\n')


def png_size(data):
    """Width and height of a PNG image."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG image")
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


# -- real X input and root-window pictures ---------------------------------------------------
# WebDriver's clicks never open GTK's own popups (the open list of a <select>); XTest events do.
# libXtst comes with GTK's accessibility stack, the capture with python3-gi (no extra programs).

def _x_libs():
    x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return x11, xtst


def _with_display(display, act):
    x11, xtst = _x_libs()
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        act(x11, xtst, dpy)
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


def x_click(display, x, y):
    """A real left click at screen point (x, y)."""
    def act(x11, xtst, dpy):
        xtst.XTestFakeMotionEvent(dpy, -1, int(x), int(y), 0)
        x11.XSync(dpy, 0)
        time.sleep(0.1)
        xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
        x11.XSync(dpy, 0)
        time.sleep(0.05)
        xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)
    _with_display(display, act)


def x_key(display, keysym):
    """A real press and release of one key, by X keysym (0xff1b is Escape)."""
    def act(x11, xtst, dpy):
        code = x11.XKeysymToKeycode(dpy, keysym)
        xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
        x11.XSync(dpy, 0)
        xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    _with_display(display, act)


def root_capture(display, path, points=()):
    """Saves the whole screen as PNG at `path`; returns the (r, g, b) of each screen point."""
    code = (
        "import json, sys, gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk\n"
        "root = Gdk.get_default_root_window()\n"
        "shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())\n"
        "shot.savev(sys.argv[1], 'png', [], [])\n"
        "data, stride, n = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()\n"
        "print(json.dumps([list(data[y * stride + x * n: y * stride + x * n + 3]) for x, y in json.loads(sys.argv[2])]))\n")
    done = subprocess.run(["/usr/bin/python3", "-c", code, path, json.dumps([[int(x), int(y)] for x, y in points])],
                          env={**os.environ, "DISPLAY": display}, capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError(f"root capture failed: {done.stderr}")
    return [tuple(p) for p in json.loads(done.stdout)]
