"""The shell's bridge as a page sees it, in the real window: zelk-shell-probe under Xvfb."""

import http.server
import json
import os
import signal
import stat
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelk_e2e import SessionTestCase, child_pids, png_size  # noqa: E402

IPC = "window.__ZELK_IPC__"


class ForeignPage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!doctype html><html><head><title>foreign</title></head><body>elsewhere</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class ShellBridgeTest(SessionTestCase):
    binary = os.environ.get("ZELK_SHELL_PROBE")

    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ForeignPage)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.foreign = f"http://127.0.0.1:{cls.server.server_address[1]}"
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.shutdown()

    @classmethod
    def session_env(cls):
        return {"ZELK_PROBE_EXTRA_ORIGIN": cls.foreign}

    @classmethod
    def prepare(cls, session):
        # A stand-in system browser: GIO launches it for http(s) addresses.
        cls.opened = os.path.join(session.tmp, "opened.txt")
        browser = os.path.join(session.tmp, "browser.sh")
        with open(browser, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{cls.opened}"\n')
        os.chmod(browser, stat.S_IRWXU)
        apps = os.path.join(session.xdg["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "zelk-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test Browser\nNoDisplay=true\n"
                    f"Exec={browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(session.xdg["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=zelk-test-browser.desktop\n"
                    "x-scheme-handler/https=zelk-test-browser.desktop\n")

    def setUp(self):
        s = self.session
        s.navigate("zelk://localhost/index.html")  # a fresh page per test
        s.wait_for(lambda: s.text(s.find("#status")) == "bridge ready", what="the proof page")


    def reload(self):
        s = self.session
        s.refresh()
        s.wait_for(lambda: s.text(s.find("#status")) == "bridge ready", what="the reloaded page")

    def test_invoke_results_and_both_rejection_shapes_reach_the_page_unchanged(self):
        self.assertEqual(self.invoke("echo", {"n": 1, "s": "ü\u2028", "list": [None, True]}),
                         {"ok": {"n": 1, "s": "ü\u2028", "list": [None, True]}})
        text = "invalid args `key` for command `settings_get`: command settings_get missing required key key"
        self.assertEqual(self.invoke("fail_text", {"text": text}), {"err": text})
        self.assertEqual(self.invoke("fail_object"), {"err": {
            "kind": "validation", "message": "validation failed on `x`: must not be empty",
            "details": {"field": "x", "message": "must not be empty"}}})
        self.assertEqual(self.invoke("nope"), {"err": "command nope not found"})
        self.assertEqual(self.session.settle(f"{IPC}.invoke('echo', [1, 2])"),
                         {"err": "the arguments of `echo` must be an object"})

    def test_plugin_commands_pass_through_the_grant_table(self):
        self.assertEqual(self.invoke("plugin:shell|spawn", {"program": "sh"}),
                         {"ok": {"plugin": "shell", "command": "spawn"}})
        for cmd in ["plugin:dialog|confirm", "plugin:shell|open", "plugin:os|hostname", "plugin:event"]:
            self.assertEqual(self.invoke(cmd), {"err": f"Command {cmd} not allowed by ACL"}, cmd)

    def answer_dialog(self, **answer):
        s = self.session
        return s.wait_for(lambda: self.invoke("dialog_answer", answer).get("ok"), what="the dialog")

    def test_dialogs_are_modal_on_the_window_and_answer_when_closed(self):
        s = self.session
        folder = os.path.join(s.tmp, "picked")
        os.makedirs(folder, exist_ok=True)
        cases = [
            ("plugin:dialog|open", {"options": {"directory": True, "title": "Pick a repository"}},
             {"response": "accept", "folder": folder}, "Pick a repository", folder),
            ("plugin:dialog|open", {"options": {}}, {"response": "cancel"}, "Open", None),
            ("plugin:dialog|save", {"options": {"defaultPath": "zelk-cost-all_time-task.csv",
                                                "filters": [{"name": "CSV", "extensions": ["csv"]}]}},
             {"response": "accept", "folder": folder}, "Save", os.path.join(folder, "zelk-cost-all_time-task.csv")),
            ("plugin:dialog|message", {"message": "Discard?", "title": "Zelk", "kind": "warning",
                                       "buttons": "YesNo"}, {"response": "yes"}, "Zelk", "Yes"),
            ("plugin:dialog|message", {"message": "Done", "buttons": "Ok"}, {"response": "cancel"}, "", "Cancel"),
        ]
        for cmd, args, answer, title, expected in cases:
            s.execute("window.pending = window.__ZELK_IPC__.invoke(arguments[0], arguments[1]);", cmd, args)
            seen = self.answer_dialog(**answer)
            self.assertEqual((seen["title"], seen["modal"], seen["parent"]), (title, True, "Shell Probe"), cmd)
            self.assertEqual(s.settle("window.pending"), {"ok": expected}, cmd)

    def test_a_dialog_that_goes_away_unanswered_settles_its_call(self):
        s = self.session
        for args, expected in [({"message": "Discard?", "buttons": "YesNo"}, "No"),
                               ({"message": "Done", "buttons": "OkCancel"}, "Cancel")]:
            s.execute("window.pending = window.__ZELK_IPC__.invoke('plugin:dialog|message', arguments[0]);", args)
            s.wait_for(lambda: self.invoke("dialog_destroy").get("ok", False) is None, what="the dialog")
            self.assertEqual(s.settle("window.pending"), {"ok": expected})

    def test_a_channel_closed_by_the_page_stops_its_forwarder(self):
        s = self.session
        s.execute("""
            window.ticks = 0;
            window.cb = window.__ZELK_IPC__.transformCallback(() => window.ticks++);
            window.__ZELK_IPC__.invoke('forward', {channel: {__zelkChannel: window.cb}});
        """)
        s.wait_for(lambda: s.execute("return window.ticks") > 3, what="forwarded messages")
        self.assertEqual(s.settle("window.__ZELK_IPC__.closeChannel(window.cb)"), {"ok": None})
        state = s.wait_for(lambda: (lambda st: st if st["forwarderEnded"] else None)(self.invoke("state")["ok"]),
                           what="the forwarder to end")
        after = s.execute("return window.ticks")
        # A reply comes after every message the probe sent before it.
        self.invoke("state")
        s.settled()
        self.assertEqual(s.execute("return window.ticks"), after)
        self.assertGreaterEqual(state["forwarderSent"], after)
        self.assertEqual(self.invoke("plugin:channel|close", {}),
                         {"err": "invalid args `id` for command `close`: command close missing required key id"})

    def test_a_blank_link_of_200000_characters_is_refused_and_the_shell_lives(self):
        s = self.session
        s.execute("""
            const a = document.createElement('a'); a.id = 'long'; a.target = '_blank';
            a.href = 'https://example.com/' + 'a'.repeat(200000); a.textContent = 'long';
            document.body.append(a);""")
        s.click(s.find("#long"))
        s.wait_for(lambda: "refused a navigation to an address of 200020 characters" in s.log(),
                   what="the refusal in the log")
        self.assertEqual(self.invoke("echo", {"alive": True}), {"ok": {"alive": True}})

    def test_events_reach_every_listener_of_the_name_until_unlisten(self):
        s = self.session
        s.execute("""
            window.got = {a: [], b: [], other: []};
            const listen = (name, into) => {
              const cb = window.__ZELK_IPC__.transformCallback(e => window.got[into].push(e));
              return window.__ZELK_IPC__.invoke('plugin:event|listen', {event: name, target: {kind: 'Any'}, handler: cb})
                .then(id => ({id, cb}));
            };
            window.subs = Promise.all([listen('probe:news', 'a'), listen('probe:news', 'b'), listen('probe:other', 'other')]);
        """)
        subs = s.settle("window.subs")["ok"]
        self.assertEqual(self.invoke("emit", {"event": "probe:news", "payload": {"n": 1}}), {"ok": True})
        self.assertEqual(self.invoke("plugin:event|emit", {"event": "probe:news", "payload": "from page"}),
                         {"ok": None})
        s.wait_for(lambda: len(s.execute("return window.got.b")) == 2, what="both events")
        got = s.execute("return window.got")
        for name in ("a", "b"):
            self.assertEqual([e["payload"] for e in got[name]], [{"n": 1}, "from page"])
            self.assertTrue(all(e["event"] == "probe:news" for e in got[name]))
        self.assertEqual(got["a"][0]["id"], subs[0]["id"])
        self.assertEqual(got["other"], [])

        self.assertEqual(self.invoke("plugin:event|unlisten", {"event": "probe:news", "eventId": subs[0]["id"]}),
                         {"ok": None})
        self.invoke("emit", {"event": "probe:news", "payload": 2})
        s.wait_for(lambda: len(s.execute("return window.got.b")) == 3, what="the event after unlisten")
        self.invoke("state")
        s.settled()
        self.assertEqual(len(s.execute("return window.got.a")), 2)

        self.assertEqual(self.invoke("emit", {"event": "bad name", "payload": 1}), {"ok": False})
        bad = self.invoke("plugin:event|listen", {"event": "a.b", "handler": 1})
        self.assertTrue(bad["err"].startswith("invalid args `event` for command `listen`: "), bad)
        missing = self.invoke("plugin:event|listen", {"event": "x"})
        self.assertEqual(missing["err"], "invalid args `handler` for command `listen`: "
                                         "command listen missing required key handler")

    def test_a_late_subscriber_can_be_given_the_current_value(self):
        got = self.session.settle("""new Promise(resolve => {
            const cb = window.__ZELK_IPC__.transformCallback(e => resolve(e.payload));
            window.__ZELK_IPC__.invoke('plugin:event|listen', {event: 'probe:replay', handler: cb});
        })""")
        self.assertEqual(got, {"ok": "replayed"})

    def test_a_channel_carries_ten_thousand_messages_in_order(self):
        result = self.session.settle("""new Promise((resolve, reject) => {
            const seen = [];
            const cb = window.__ZELK_IPC__.transformCallback(m => {
              seen.push(m);
              if (seen.length === 10000) resolve({inOrder: seen.every((v, i) => v === i), count: seen.length});
            });
            window.__ZELK_IPC__.invoke('stream', {count: 10000, channel: {__zelkChannel: cb}}).catch(reject);
        })""")
        self.assertEqual(result, {"ok": {"inOrder": True, "count": 10000}})

    def test_a_reload_ends_the_old_pages_channels_and_work(self):
        s = self.session
        s.execute("""
            window.ticks = 0;
            const cb = window.__ZELK_IPC__.transformCallback(() => window.ticks++);
            window.__ZELK_IPC__.invoke('forward', {channel: {__zelkChannel: cb}});
            window.__ZELK_IPC__.invoke('slow', {});
        """)
        s.wait_for(lambda: s.execute("return window.ticks") > 3, what="forwarded messages")
        self.reload()
        state = s.wait_for(lambda: (lambda st: st if st["forwarderEnded"] and st["slowStopped"] else None)(
            self.invoke("state")["ok"]), what="the forwarder to end")
        self.assertGreater(state["forwarderSent"], 3)

    def test_forged_and_stale_messages_are_refused(self):
        s = self.session
        post = "window.webkit.messageHandlers.zelk.postMessage(arguments[0]).then(JSON.parse)"
        self.assertEqual(s.settle(post, json.dumps({"kind": "invoke", "cmd": "echo", "args": "{}"})),
                         {"ok": {"err": "invoke refused: the page token is missing or stale"}})
        self.assertEqual(s.settle(post, json.dumps({"kind": "invoke", "token": "guess", "cmd": "echo",
                                                    "args": "{}"})),
                         {"ok": {"err": "invoke refused: the page token is missing or stale"}})
        self.assertEqual(s.settle(post, json.dumps({"kind": "hello"})),
                         {"ok": {"err": "invoke refused: this page already holds its token"}})
        self.assertEqual(s.settle(post, "not json"), {"ok": {"err": "invoke refused: malformed message"}})
        # One strict reading: nothing after a NUL is taken, and a repeated member is refused by name.
        self.assertEqual(s.settle(post, '{"kind":"hello"}\u0000{"kind":"invoke"}'),
                         {"ok": {"err": "invoke refused: NUL byte at offset 16"}})
        self.assertEqual(s.settle(post, '{"kind":"hello","kind":"invoke","cmd":"echo"}'),
                         {"ok": {"err": "invoke refused: duplicate field `kind`"}})
        # Members of the wrong type are refused by name, not failed in the shell.
        self.assertEqual(s.settle(post, json.dumps({"kind": ["invoke"]})),
                         {"ok": {"err": "invoke refused: `kind` must be a string"}})
        self.assertEqual(s.settle(post, json.dumps({"kind": "invoke", "token": 1, "cmd": 2, "args": "{}"})),
                         {"ok": {"err": "invoke refused: `token` must be a string"}})
        self.assertNotIn("the page's message failed", s.log())
        # The global cannot be swapped by page script.
        self.assertEqual(s.execute("try { window.__ZELK_IPC__ = {}; } catch (e) {} "
                                   "return typeof window.__ZELK_IPC__.invoke"), "function")

    def test_a_foreign_page_gets_no_bridge_and_is_refused(self):
        s = self.session
        s.navigate(self.foreign + "/page.html")
        s.wait_for(lambda: s.title() == "foreign", what="the foreign page")
        self.assertIsNone(s.execute("return window.__ZELK_IPC__ || null"))
        post = "window.webkit.messageHandlers.zelk.postMessage(arguments[0]).then(JSON.parse)"
        refused = {"ok": {"err": "invoke refused: the page is not of the application's origin"}}
        self.assertEqual(s.settle(post, json.dumps({"kind": "hello"})), refused)
        self.assertEqual(s.settle(post, json.dumps({"kind": "invoke", "token": "x", "cmd": "echo", "args": "{}"})),
                         refused)

    def test_navigation_never_leaves_the_application(self):
        s = self.session
        for target in ["https://example.com/", "file:///etc/hostname", "about:blank", "data:text/html,<p>x</p>"]:
            s.execute("window.location.href = arguments[0];", target)
            # The program decides on a navigation in the order the page asked: before this reply.
            self.invoke("state")
            self.assertTrue(s.url().startswith("zelk://localhost/"), target)
            self.assertEqual(s.text(s.find("#status")), "bridge ready", target)

    def test_new_windows_go_to_the_system_browser_and_never_open_a_second_view(self):
        s = self.session
        s.execute("""
            const a = document.createElement('a'); a.id = 'ext'; a.target = '_blank';
            a.href = 'https://example.com/from-link'; a.textContent = 'help';
            const b = document.createElement('button'); b.id = 'open'; b.textContent = 'open';
            b.onclick = () => {
              window.open('zelk://localhost/index.html');
              window.open('file:///etc/passwd');
              window.open('https://example.com/from-window-open', '_blank');
            };
            document.body.append(a, b);""")
        s.click(s.find("#ext"))
        s.click(s.find("#open"))

        def opened():
            try:
                with open(self.opened) as f:
                    return sorted(f.read().split())
            except FileNotFoundError:
                return []
        s.wait_for(lambda: len(opened()) >= 2, what="the browser stand-in")
        time.sleep(0.2)
        self.assertEqual(opened(), ["https://example.com/from-link", "https://example.com/from-window-open"])
        self.assertEqual(len(s._request("GET", s._s("/window/handles"))), 1)
        self.assertTrue(s.url().startswith("zelk://localhost/"))

    def test_modules_load_on_demand_under_the_policy(self):
        self.assertEqual(self.session.settle("window.loadLazy().then(m => m.lazyLoaded)"),
                         {"ok": "lazy module loaded"})
        # A script that is not in the table gets the page as HTML, so the import fails.
        self.assertIn("err", self.session.settle("import('/assets/absent.js')"))

    def test_clicks_and_a_screenshot_of_the_window(self):
        s = self.session
        s.click(s.find("#ping"))
        s.wait_for(lambda: s.text(s.find("#status")) == "bridge said pong", what="the click's answer")
        shot = s.screenshot()
        width, height = png_size(shot)
        self.assertGreaterEqual(width, 640)
        self.assertGreaterEqual(height, 480)
        with open(os.path.join(s.tmp, "probe.png"), "wb") as f:
            f.write(shot)
        # The stylesheet applied: the page background is the proof page's dark colour.
        self.assertEqual(s.execute("return getComputedStyle(document.body).backgroundColor"), "rgb(16, 20, 24)")

    def test_zz_bridge_figures(self):
        """Reports invoke round trips and channel throughput; never asserts a time."""
        figures = self.session.settle("""(async () => {
            const ipc = window.__ZELK_IPC__;
            // performance.now() is clamped to 1 ms here: time the whole run.
            const start = performance.now();
            for (let i = 0; i < 500; i++) await ipc.invoke('echo', {i});
            const mean = (performance.now() - start) / 500;
            const t0 = performance.now();
            await new Promise(resolve => {
              let n = 0;
              const cb = ipc.transformCallback(() => { if (++n === 20000) resolve(); });
              ipc.invoke('stream', {count: 20000, channel: {__zelkChannel: cb}});
            });
            const seconds = (performance.now() - t0) / 1000;
            return {mean, perSecond: Math.round(20000 / seconds)};
        })()""")["ok"]
        sys.stderr.write(f"\nbridge: invoke round trip {figures['mean']:.3f} ms on average over 500; "
                         f"channel {figures['perSecond']} messages/s\n")


def probe_web_processes(session):
    """The web processes of this session's probe: other runs on the machine keep theirs."""
    found = []
    for program in child_pids(session.procs[1].pid):  # the driver's children
        try:
            with open(f"/proc/{program}/cmdline", "rb") as f:
                if not f.read().split(b"\0")[0].endswith(b"zelk-shell-probe"):
                    continue
        except OSError:
            continue
        for pid in child_pids(program):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip().startswith("WebKitWebProces"):  # the name is cut at 15 characters
                        found.append(pid)
            except OSError:
                continue
    return found


class WebProcessDeathTest(SessionTestCase):
    """Its own session: the driver's session ends with the web process it drove."""

    binary = os.environ.get("ZELK_SHELL_PROBE")

    def test_the_page_comes_back_once_after_its_web_process_died(self):
        s = self.session
        s.wait_for(lambda: s.text(s.find("#status")) == "bridge ready", what="the proof page")
        victims = probe_web_processes(s)
        self.assertTrue(victims)
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        s.wait_for(lambda: "the web process crashed; reloading the page" in s.log(), what="the reload's log line")
        # The program lives on, and a new web process of its own serves the reloaded page.
        s.wait_for(lambda: set(probe_web_processes(s)) - set(victims), timeout=15, what="a new web process")


if __name__ == "__main__":
    unittest.main()
