"""zelk-desktop's shell as its page sees it: the grants, the fs scope, the sidecar and inputs that
must not end the program."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelk_e2e import SessionTestCase, write_serving_mcp_config  # noqa: E402

IPC = "window.__ZELK_IPC__"
BINARY = os.environ.get("ZELK_DESKTOP_BIN")

WINDOW_QUERIES = [
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
    "primary_monitor", "available_monitors", "cursor_position", "theme", "is_always_on_top"]


class DesktopShell(SessionTestCase):
    binary = BINARY

    @classmethod
    def session_env(cls):
        return {"ZELK_TEST_DIALOG_ANSWER": json.dumps("/tmp/picked folder")}

    @classmethod
    def prepare(cls, session):
        # No embedding model ships here: the server embeds through a local address that is never
        # asked, so it starts and serves.
        write_serving_mcp_config(session.home)


    def app_local_data(self):
        return os.path.join(self.session.xdg["XDG_DATA_HOME"], "dev.zelk.desktop")

    def test_refused_plugin_commands_get_the_grant_texts(self):
        for cmd, args, text in [
            ("plugin:shell|open", {"path": "https://example.com"}, "Command plugin:shell|open not allowed by ACL"),
            ("plugin:os|locale", {}, "Command plugin:os|locale not allowed by ACL"),
            ("plugin:process|exit", {"code": 0}, "Command plugin:process|exit not allowed by ACL"),
            ("plugin:updater|check", {}, "Command plugin:updater|check not allowed by ACL"),
            ("plugin:fs|read_file", {"path": "/etc/hostname"}, "Command plugin:fs|read_file not allowed by ACL"),
            ("plugin:resources|close", {"rid": 1}, "Command plugin:resources|close not allowed by ACL"),
            ("plugin:shell|spawn", {"program": "sh", "args": []},
             "program not allowed on the configured shell scope: sh"),
            ("plugin:fs|exists", {"path": self.session.home}, f"forbidden path: {self.session.home}"),
            ("plugin:window|activity_name", {}, "activity_name is only available on mobile"),
        ]:
            self.assertEqual(self.invoke(cmd, args), {"err": text}, cmd)

    def test_every_granted_command_answers(self):
        data = self.app_local_data()
        calls = [(f"plugin:window|{q}", {}) for q in WINDOW_QUERIES] + [
            ("plugin:window|monitor_from_point", {"x": 10, "y": 10}),
            ("plugin:window|scene_identifier", {}),
            ("plugin:window|internal_toggle_maximize", {}),
            ("plugin:window|internal_toggle_maximize", {}),
            ("plugin:webview|get_all_webviews", {}),
            ("plugin:webview|webview_position", {}),
            ("plugin:webview|webview_size", {}),
            ("plugin:path|resolve_directory", {"directory": "AppLocalData"}),
            ("plugin:path|resolve", {"paths": ["/a", "b", "../c"]}),
            ("plugin:path|normalize", {"path": "a/./b/../c"}),
            ("plugin:path|join", {"paths": ["a", "b"]}),
            ("plugin:path|dirname", {"path": "/a/b.txt"}),
            ("plugin:path|extname", {"path": "/a/b.txt"}),
            ("plugin:path|basename", {"path": "/a/b.txt", "ext": ".txt"}),
            ("plugin:path|is_absolute", {"path": "/a"}),
            ("plugin:fs|exists", {"path": data}),
            ("plugin:fs|stat", {"path": data}),
            ("plugin:fs|lstat", {"path": data}),
            ("plugin:fs|fstat", {"rid": 1}),
            ("plugin:fs|read_dir", {"path": data}),
            ("plugin:fs|size", {"path": data}),
            ("plugin:event|emit", {"event": "shell-test", "payload": 1}),
            ("plugin:event|emit_to", {"event": "shell-test", "target": "main", "payload": 1}),
            ("plugin:dialog|open", {"options": {"directory": True}}),
            ("plugin:dialog|save", {"options": {}}),
        ]
        os.makedirs(data, exist_ok=True)
        answers = {}
        for cmd, args in calls:
            got = self.invoke(cmd, args)
            text = json.dumps(got)
            self.assertNotIn("not available in this build", text, cmd)
            self.assertNotIn("not found", text, cmd)
            self.assertNotIn("not allowed by ACL", text, cmd)
            answers.setdefault(cmd, got)
        self.assertEqual(answers["plugin:window|get_all_windows"], {"ok": ["main"]})
        self.assertEqual(answers["plugin:window|title"], {"ok": "Zelk"})
        self.assertEqual(answers["plugin:window|inner_size"], {"ok": {"width": 1280, "height": 800}})
        self.assertEqual(answers["plugin:path|resolve_directory"], {"ok": data})
        self.assertEqual(answers["plugin:path|resolve"], {"ok": "/a/c"})
        self.assertEqual(answers["plugin:path|normalize"], {"ok": "a/c"})
        self.assertEqual(answers["plugin:path|basename"], {"ok": "b"})
        self.assertEqual(answers["plugin:fs|exists"], {"ok": True})
        self.assertEqual(answers["plugin:fs|stat"]["ok"]["isDirectory"], True)
        self.assertEqual(answers["plugin:fs|fstat"], {"err": "resource id 1 is not open"})
        self.assertEqual(answers["plugin:dialog|open"], {"ok": "/tmp/picked folder"})
        self.assertEqual(answers["plugin:dialog|save"], {"ok": "/tmp/picked folder"})
        listen = self.session.settle(f"""new Promise(resolve => {{
            const cb = {IPC}.transformCallback(e => resolve(e.payload));
            {IPC}.invoke('plugin:event|listen', {{event: 'shell-echo', handler: cb}})
              .then(() => {IPC}.invoke('plugin:event|emit', {{event: 'shell-echo', payload: 'back'}}));
        }})""")
        self.assertEqual(listen, {"ok": "back"})
        self.assertEqual(self.invoke("plugin:event|unlisten", {"event": "shell-echo", "eventId": 1}), {"ok": None})

    def test_fs_metadata_is_allowed_in_app_local_data_and_refused_in_home(self):
        data = self.invoke("plugin:path|resolve_directory", {"directory": "AppLocalData"})["ok"]
        self.assertEqual(self.invoke("plugin:fs|exists", {"path": data + "/later.txt"}), {"ok": False})
        self.assertEqual(self.invoke("plugin:fs|exists", {"path": data + "/../../.."}),
                         {"err": f"forbidden path: {data}/../../.."})
        home = self.session.home
        self.assertEqual(self.invoke("plugin:fs|stat", {"path": home}), {"err": f"forbidden path: {home}"})

    def test_the_mcp_server_runs_as_the_sidecar_and_its_health_reaches_the_page(self):
        s = self.session
        s.execute(f"""window.health = [];
            const cb = {IPC}.transformCallback(e => window.health.push(e.payload));
            {IPC}.invoke('plugin:event|listen', {{event: 'mcp:health', handler: cb}});""")
        s.wait_for(lambda: "running" in s.execute("return window.health"), timeout=15, what="the server running")
        # The child beside the program, started without arguments.
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv = f.read().split(b"\0")
            except OSError:
                continue
            if argv and argv[0].endswith(b"/zelk-mcp-server"):
                found.append(argv)
        self.assertTrue(any(a[0] == os.path.join(os.path.dirname(BINARY), "zelk-mcp-server").encode() and
                            a[1:] == [b""] for a in found), found)

    def test_the_health_replay_reaches_only_the_new_listener(self):
        s = self.session
        s.execute(f"""window.seen = {{first: [], second: []}};
            window.listenHealth = name => {IPC}.invoke('plugin:event|listen', {{event: 'mcp:health',
              handler: {IPC}.transformCallback(e => window.seen[name].push(e.payload))}});
            window.listenHealth('first');""")
        s.wait_for(lambda: s.execute("return window.seen.first").count("running") >= 1, timeout=15,
                   what="the first listener's replay")
        before = len(s.execute("return window.seen.first"))
        s.settle("window.listenHealth('second')")
        s.wait_for(lambda: s.execute("return window.seen.second"), what="the second listener's replay")
        # A reply comes after every event the program sent before it: a repeat to the first is in.
        self.invoke("plugin:window|title")
        s.settled()
        self.assertEqual(s.execute("return window.seen.second"), ["running"])
        self.assertEqual(len(s.execute("return window.seen.first")), before, "the first listener heard it again")

    def test_a_channel_the_page_closes_gets_nothing_more(self):
        s = self.session
        got = s.settle(f"""(async () => {{
            const cb = {IPC}.transformCallback(() => {{}});
            await {IPC}.invoke('task_attach_stream', {{taskId: '01J00000000000000000000000', onChunk: {{__zelkChannel: cb}}}});
            return await {IPC}.closeChannel(cb);
        }})()""")
        self.assertEqual(got, {"ok": None})

    def test_a_blank_link_of_200000_characters_does_not_end_the_program(self):
        s = self.session
        s.execute("""
            const a = document.createElement('a'); a.id = 'long-link'; a.target = '_blank';
            a.href = 'https://example.com/' + 'a'.repeat(200000); a.textContent = 'long';
            a.style.cssText = 'position:fixed;left:0;top:0;z-index:99999';
            document.body.append(a);""")
        s.click(s.find("#long-link"))
        s.wait_for(lambda: "refused a navigation to an address of 200020 characters" in s.log(), what="the refusal")
        self.assertEqual(self.invoke("plugin:window|title"), {"ok": "Zelk"})
        s.execute("document.getElementById('long-link').remove()")


class DesktopShellNonTextPath(SessionTestCase):
    """A dialog answer whose path is not valid UTF-8 (a folder named with a Latin-1 byte)."""

    binary = BINARY

    @classmethod
    def prepare(cls, session):
        answer = os.path.join(session.tmp, "answer.bin")
        with open(answer, "wb") as f:
            f.write(b"/tmp/caf\xe9/zelk-cost.csv")
        session.extra_env["ZELK_TEST_DIALOG_ANSWER_FILE"] = answer


    def test_the_page_gets_a_clear_refusal_and_the_program_lives(self):
        refusal = ("the chosen path cannot be passed to the page: its name is not valid UTF-8 "
                   "(/tmp/caf\ufffd/zelk-cost.csv)")
        self.assertEqual(self.invoke("plugin:dialog|save", {"options": {}}), {"err": refusal})
        self.assertEqual(self.invoke("plugin:dialog|open", {"options": {"multiple": True}}), {"err": refusal})
        self.assertEqual(self.invoke("plugin:window|title"), {"ok": "Zelk"})


if __name__ == "__main__":
    unittest.main()
