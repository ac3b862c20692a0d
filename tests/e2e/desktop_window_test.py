"""zelk-desktop itself under Xvfb: its window, its page and its real command table."""

import os
import socket
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelk_e2e import SessionTestCase, png_size, write_serving_mcp_config  # noqa: E402

IPC = "window.__ZELK_IPC__"


class DesktopWindowTest(SessionTestCase):
    binary = os.environ.get("ZELK_DESKTOP_BIN")

    @classmethod
    def prepare(cls, session):
        # The server embeds through a local address that is never asked, so with this
        # configuration it starts and serves: the page must see it running.
        write_serving_mcp_config(session.home)


    def test_the_window_is_zelk_at_its_configured_size(self):
        s = self.session
        self.assertEqual(s.title(), "Zelk")
        self.assertTrue(s.url().startswith("zelk://localhost/"), s.url())
        rect = s.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1280, 800))
        try:
            shrunk = s.set_window_rect(width=400, height=300)
            self.assertGreaterEqual(shrunk["width"], 960)
            self.assertGreaterEqual(shrunk["height"], 600)
        finally:
            s.set_window_rect(width=1280, height=800)

    def test_settings_round_trip_through_the_command_table(self):
        self.assertEqual(self.invoke("settings_get", {"key": "theme"}), {"ok": '"system"'})
        self.assertEqual(self.invoke("settings_set", {"key": "theme", "value": '"dark"'}), {"ok": None})
        self.assertEqual(self.invoke("settings_get", {"key": "theme"}), {"ok": '"dark"'})
        self.invoke("settings_set", {"key": "theme", "value": '"system"'})
        # What the page wrote is in the database file under HOME.
        db = os.path.join(self.session.home, ".zelk", "db.sqlite")
        with sqlite3.connect(db) as conn:
            self.assertEqual(conn.execute("SELECT value FROM settings WHERE key = 'theme'").fetchone()[0], '"system"')

    def test_refusals_reach_the_page_as_the_native_side_sent_them(self):
        self.assertEqual(self.invoke("settings_get"), {
            "err": "invalid args `key` for command `settings_get`: command settings_get missing required key key"})
        refused = self.invoke("settings_set", {"key": "onboarding_completed", "value": "true"})
        self.assertEqual(refused["err"]["kind"], "validation")
        self.assertEqual(refused["err"]["details"]["field"], "settings.onboarding_completed")
        self.assertTrue(refused["err"]["message"].startswith("validation failed on `settings.onboarding_completed`: "))
        self.assertEqual(self.invoke("no_such_command"), {"err": "command no_such_command not found"})
        self.assertEqual(self.invoke("plugin:shell|open", {"path": "https://example.com"}),
                         {"err": "Command plugin:shell|open not allowed by ACL"})
        self.assertEqual(self.invoke("plugin:shell|spawn", {"program": "sh", "args": []}),
                         {"err": "program not allowed on the configured shell scope: sh"})

    def test_a_late_listener_learns_the_mcp_server_health(self):
        got = self.session.settle("""new Promise(resolve => {
            const cb = window.__ZELK_IPC__.transformCallback(e => resolve(e));
            window.__ZELK_IPC__.invoke('plugin:event|listen', {event: 'mcp:health', handler: cb});
        })""")["ok"]
        self.assertEqual(got["event"], "mcp:health")
        self.assertIn(got["payload"], ["starting", "running"])
        # However late it listens, a page of this configuration learns that the server runs.
        s = self.session
        s.execute(f"""window.health = [];
            {IPC}.invoke('plugin:event|listen', {{event: 'mcp:health',
              handler: {IPC}.transformCallback(e => window.health.push(e.payload))}});""")
        s.wait_for(lambda: "running" in s.execute("return window.health"), timeout=15, what="the server running")
        self.assertNotIn("failed", s.execute("return window.health"))

    def test_a_store_action_of_the_page_reaches_the_command_table(self):
        s = self.session
        s.wait_booted()
        try:
            # Ctrl+D moves the theme on from the stored system to light.
            s.execute("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'd', ctrlKey: true, bubbles: true}))")
            s.wait_for(lambda: self.invoke("settings_get", {"key": "theme"}) == {"ok": '"light"'},
                       what="the stored theme")
            self.assertEqual(s.execute("return document.documentElement.className"), "light")
        finally:
            self.invoke("settings_set", {"key": "theme", "value": '"system"'})

    def test_the_front_end_renders_and_the_window_can_be_photographed(self):
        s = self.session
        s.wait_booted()
        self.assertEqual(s.execute("return typeof window.__ZELK_OS__.arch"), "string")
        shot = s.screenshot()
        self.assertEqual(png_size(shot), (1280, 800))
        with open(os.path.join(s.tmp, "zelk-desktop.png"), "wb") as f:
            f.write(shot)


def _pids_whose_argv(predicate):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if predicate(argv):
            found.append(int(pid))
    return found


def _home_of(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            env = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
    except OSError:
        return None
    return env.get(b"HOME", b"").decode(errors="replace")


class DesktopQuitTest(SessionTestCase):
    """Closing the window while a hook and a push run: the program and its children end within seconds."""
    binary = os.environ.get("ZELK_DESKTOP_BIN")


    def test_the_program_quits_within_five_seconds_while_a_hook_and_a_push_run(self):
        s = self.session
        silent = socket.socket()  # accepts connections, never answers: a push to it hangs
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        self.addCleanup(silent.close)
        repo = os.path.join(s.home, "tool")
        os.makedirs(repo)
        git = ["git", "-c", "user.name=t", "-c", "user.email=t@zelk.invalid"]
        env = dict(os.environ, HOME=s.home)
        for args in (["init", "-q", "-b", "main"], ["commit", "-q", "--allow-empty", "-m", "initial"],
                     ["remote", "add", "origin", f"http://127.0.0.1:{silent.getsockname()[1]}/tool.git"]):
            subprocess.run(git + args, cwd=repo, env=env, check=True)

        project = self.invoke("project_register", {"params": {"path": repo}})["ok"]["id"]
        squad = self.invoke("squad_create", {"params": {"projectId": project, "name": "quit", "tasks": [
            {"name": "a", "prompt": "a", "provider": "claude_code"}]}})["ok"]
        task = self.invoke("squad_get", {"id": squad})["ok"]["tasks"][0]
        subprocess.run(git + ["commit", "-q", "--allow-empty", "-m", "work"], cwd=task["worktreePath"], env=env,
                       check=True)
        marker = "zelk-quit-marker-" + str(os.getpid())
        with sqlite3.connect(os.path.join(s.home, ".zelk", "db.sqlite")) as conn:
            conn.execute("UPDATE project SET branch_protection_enabled = 0, hooks_json = ?",
                         ('[{"name":"slow","command":"sleep 60; : ' + marker + '","timeoutSeconds":600,'
                          '"failDisposition":"warn_only"}]',))
        s.execute(f"""{IPC}.invoke('hooks_run_post_completion', {{taskId: arguments[0]}});
            {IPC}.invoke('task_dispose', {{params: {{kind: 'merge', task_id: arguments[0], pr_title: 'T',
              pr_body: 'B', override_branch_protection: false}}}});""", task["id"])
        # Other tests run beside this one: only processes of this session count.
        hooks = lambda: _pids_whose_argv(lambda a: any(marker.encode() in x for x in a))
        silent_url = f"127.0.0.1:{silent.getsockname()[1]}".encode()
        branch = task["worktreeBranch"].encode()
        pushes = lambda: _pids_whose_argv(lambda a: a[:2] == [b"git", b"push"] and branch in a or
                                          any(silent_url in x for x in a))
        s.wait_for(lambda: hooks() and pushes(), timeout=10, what="the hook and the push running")
        program = [pid for pid in _pids_whose_argv(lambda a: a[0] == self.binary.encode())
                   if _home_of(pid) == s.home]
        self.assertEqual(len(program), 1, program)

        started = time.monotonic()
        s._request("DELETE", s._s(""), timeout=10)
        s.session_id = None
        while time.monotonic() - started < 5 and (os.path.exists(f"/proc/{program[0]}") or hooks() or pushes()):
            time.sleep(0.05)
        self.assertFalse(os.path.exists(f"/proc/{program[0]}"), "the program still runs after 5 s")
        self.assertEqual(hooks(), [], "the hook still runs")
        self.assertEqual(pushes(), [], "the push still runs")


if __name__ == "__main__":
    unittest.main()
