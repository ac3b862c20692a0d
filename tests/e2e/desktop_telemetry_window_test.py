"""zelk-desktop's telemetry export in the real window: the exporter module (with gRPC) is mapped
only when ZELK_DESKTOP_TELEMETRY=1, and then the start-up log and the `desktop.cold_start` span
reach a collector (the stand-in program, which prints one JSON line per record or span). A start
maps neither libcurl nor the HTTP transport module either: nothing at start sends. Its web process
loads the program's engine-options module and so runs neither compile threads nor collector helpers."""

import json
import os
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelk_e2e import Session, child_pids  # noqa: E402

DESKTOP = os.environ.get("ZELK_DESKTOP_BIN")
COLLECTOR = os.environ.get("ZELK_OTLP_COLLECTOR")


def program_pid(session):
    """The program: the driver's child that runs our binary."""
    for child in child_pids(session.procs[1].pid):
        with open(f"/proc/{child}/cmdline", "rb") as c:
            if c.read().split(b"\0")[0] == DESKTOP.encode():
                return child
    raise AssertionError("the program was not found under the driver")


def web_process_pid(program):
    for child in child_pids(program):
        with open(f"/proc/{child}/comm") as c:
            if c.read().strip() == "WebKitWebProces":  # the name is cut at 15 characters
                return child
    raise AssertionError("the web process was not found under the program")


def thread_names(pid):
    names = set()
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names.add(f.read().strip())
        except OSError:
            pass  # the thread ended meanwhile
    return names


def mapped(pid):
    with open(f"/proc/{pid}/maps") as f:
        return f.read()


class Collector:
    def __init__(self):
        self.proc = subprocess.Popen([COLLECTOR], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.buffer = b""
        hello = self.next(10)
        if not isinstance(hello, str) or not hello.startswith("listening "):
            raise RuntimeError(f"the collector stand-in did not start: {hello!r}")
        self.endpoint = hello[len("listening "):]

    def next(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


@unittest.skipUnless(DESKTOP and COLLECTOR, "needs ZELK_DESKTOP_BIN and ZELK_OTLP_COLLECTOR")
class DesktopTelemetryTest(unittest.TestCase):
    def run_desktop(self, env):
        session = Session(DESKTOP, env=env, timeout=60)
        self.addCleanup(session.cleanup)
        self.addCleanup(session.close)
        session.start()
        session.wait_for(lambda: session.execute("return document.readyState") == "complete", what="the page")
        return session

    def test_without_export_neither_the_module_nor_grpc_is_loaded(self):
        session = self.run_desktop({"ZELK_DESKTOP_TELEMETRY": "0"})
        maps = mapped(program_pid(session))
        self.assertNotIn("libzelk_otlp_exporter", maps)
        self.assertNotIn("libgrpc", maps)
        self.assertNotIn("libprotobuf", maps)
        # Nothing at start sends over HTTP, so the transport module and libcurl stay out too.
        self.assertNotIn("libzelk_http_transport", maps)
        self.assertNotIn("libcurl", maps)

    def test_the_web_process_runs_with_the_programs_engine_options(self):
        session = self.run_desktop({})
        # The first screen has been drawn: the page's start-up code has run (and, with the
        # engine's defaults, been compiled on worker threads).
        session.wait_booted()
        web = web_process_pid(program_pid(session))
        names = thread_names(web)
        self.assertNotIn("JITWorker", names)
        self.assertNotIn("HeapHelper", names)
        self.assertTrue("libzelk_web_process" in mapped(web), "the module is not mapped in the web process")

    def test_with_export_the_start_up_log_and_span_reach_the_collector(self):
        collector = Collector()
        self.addCleanup(collector.close)
        session = self.run_desktop({"ZELK_DESKTOP_TELEMETRY": "1", "OTEL_EXPORTER_OTLP_ENDPOINT": collector.endpoint,
                                    "OTEL_BLRP_SCHEDULE_DELAY": "100"})
        maps = mapped(program_pid(session))
        self.assertIn("libzelk_otlp_exporter", maps)
        self.assertIn("libgrpc", maps)
        boot, span = None, None
        deadline = time.monotonic() + 30
        while (boot is None or span is None) and time.monotonic() < deadline:
            line = collector.next(max(0.1, deadline - time.monotonic()))
            if line is None:
                break
            if line.get("log") == "boot complete":
                boot = line
            if line.get("span") == "desktop.cold_start":
                span = line
        self.assertIsNotNone(boot, "the start-up log did not reach the collector")
        self.assertIsNotNone(span, "the desktop.cold_start span did not reach the collector")
        self.assertEqual(span["attributes"], {"ok": True})
        self.assertEqual(boot["trace_id"], span["trace_id"], "start-up logs carry the span's trace")


if __name__ == "__main__":
    unittest.main()
