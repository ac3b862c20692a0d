"""The settings page in the real window: every tab's main action reaches the real command table.

Theme, language, quick-mode default and telemetry consent are read back from ~/.zelk/db.sqlite,
and the open list of a <select> (GTK's own popup) is photographed from the screen in each theme;
a template saved through the page's bridge is listed and then deleted with the typed-name dialog;
an API key created through a slow cloud stand-in on 127.0.0.1 reaches its one-time reveal
whatever is pressed meanwhile.
"""

import http.server
import json
import os
import sqlite3
import sys
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelk_e2e import (ELEMENT, LocalHttpServer, SessionTestCase, _free_port, make_repo, png_size,  # noqa: E402
                      root_capture, send_json, shots_dir, x_click, x_key)

# WebDriver key codes.
TAB, SHIFT, CONTROL, ESCAPE = "\ue004", "\ue008", "\ue009", "\ue00c"
NEW_KEY = "zk_live_e2e_0123456789abcdef0123456789abcdef"


class ApiKeysStandIn(LocalHttpServer):
    """The cloud's API-key routes: an empty list, and a create that answers after `delay` s."""

    def __init__(self, delay):
        self.creates = []
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def _answer(self, body):
                send_json(self, body)

            def do_GET(self):
                if self.path.startswith("/v1/api-keys"):
                    self._answer({"rows": [], "next_cursor": None})
                else:
                    self.send_error(404)

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"{}")
                if self.path != "/v1/api-keys":
                    self.send_error(404)
                    return
                stand_in.creates.append(body)
                time.sleep(delay)
                self._answer({"id": "k-e2e", "name": body.get("name"), "prefix": NEW_KEY[:12], "key": NEW_KEY,
                              "created_at": "2026-12-26T12:00:00Z"})

            def log_message(self, *args):
                pass

        super().__init__(Handler)


class SettingsWindowTest(SessionTestCase):
    binary = os.environ.get("ZELK_DESKTOP_BIN")

    @classmethod
    def session_env(cls):
        cls.cloud = ApiKeysStandIn(delay=2.5)
        # Provider keys go under a keyring service of this run only. Without a session token
        # the cloud commands are refused before they reach the stand-in.
        # Anthropic's key check goes to a loopback port nobody listens on: the host is out of reach.
        return {"ZELK_SANDBOX_MODE": "1", "ZELK_TEST_KEYRING_SERVICE": f"zelk-e2e-{uuid.uuid4().hex[:12]}",
                "ZELK_CLOUD_API_URL": cls.cloud.base,
                "ZELK_TEST_ENDPOINT_ANTHROPIC": f"http://127.0.0.1:{_free_port()}"}

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.cloud.close()

    @classmethod
    def prepare(cls, session):
        # Projects must live under HOME.
        cls.repo = make_repo(session.home)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        s = cls.session
        # Registered once boot has read the projects, as a user would after the first screen.
        s.wait_booted()
        project = cls.invoke("project_register", {"params": {"path": cls.repo}})
        assert "ok" in project, project
        cls.project_id = project["ok"]["id"]

    # -- helpers ----------------------------------------------------------------------

    def setting(self, key):
        with sqlite3.connect(os.path.join(self.session.home, ".zelk", "db.sqlite")) as conn:
            row = conn.execute("SELECT value FROM settings WHERE key = ?", (key,)).fetchone()
        return row[0] if row else None

    def element(self, script, *args, what="element"):
        """The element a script returns, once it exists."""
        found = self.session.wait_for(lambda: self.session.execute(script, *args), what=what)
        return found[ELEMENT]

    def button(self, text, scope="document"):
        return self.element(
            f"return [...({scope}).querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]"
            " && !b.disabled) || null", text, what=f"button {text!r}")

    def css(self, selector):
        return self.element("return document.querySelector(arguments[0])", selector, what=selector)

    def type_into(self, element, text):
        self.session._request("POST", self.session._s(f"/element/{element}/value"), {"text": text})

    def open_tab(self, tab_id):
        s = self.session
        s.execute("if (!location.hash.startsWith('#/settings')) location.hash = '/settings';")
        s.click(self.css(f"#settings-tab-{tab_id}"))
        s.wait_for(lambda: s.execute("return document.querySelector('[role=tabpanel]')?.id") == f"settings-panel-{tab_id}",
                   what=f"the {tab_id} panel")

    def toast(self, starts_with):
        return self.session.wait_for(lambda: self.session.execute(
            "return [...document.querySelectorAll('[data-sonner-toast]')].map(t => t.textContent)"
            ".find(t => t.includes(arguments[0])) || null", starts_with), what=f"toast {starts_with!r}")

    def shoot(self, name):
        shot = self.session.screenshot()
        self.assertEqual(png_size(shot), (1280, 800))
        with open(os.path.join(shots_dir(self.session), name), "wb") as f:
            f.write(shot)

    def open_picker_list(self, name):
        """Opens the project picker's list with a real click (WebDriver's never opens GTK's popup),
        photographs the screen and closes the list; returns the colours of its two rows."""
        s = self.session
        display = s.env["DISPLAY"]
        box = s.execute("const r = document.querySelector('[data-testid=project-picker]').getBoundingClientRect();"
                        " return [r.left, r.top, r.width, r.height]")
        win = s.window_rect()
        left, top, width, height = win["x"] + box[0], win["y"] + box[1], box[2], box[3]
        # The list opens under the control: the chosen (first) row, then our project's.
        xs = [left + width * f for f in (0.4, 0.5, 0.6, 0.7)]
        points = [(x, top + height + 12) for x in xs] + [(x, top + height + 35) for x in xs]
        path = os.path.join(shots_dir(self.session), name)
        # The list's own chosen row, highlighted, is what shows it open; the page has nothing like it there.
        highlighted = lambda colours: all(b > r + 60 for r, _, b in colours[:4])
        x_click(display, left + width / 2, top + height / 2)
        colours = s.wait_for(lambda: (lambda c: c if highlighted(c) else None)(root_capture(display, path, points)),
                             what="the list to open")
        x_key(display, 0xff1b)  # Escape closes the list
        probe = os.path.join(s.tmp, "picker-closed.png")
        s.wait_for(lambda: not highlighted(root_capture(display, probe, points[:4])), what="the list to close")
        return colours[:4], colours[4:]

    def press(self, *keys):
        """Presses keys together on whatever has the focus (modifiers first, released last)."""
        down = [{"type": "keyDown", "value": k} for k in keys]
        up = [{"type": "keyUp", "value": k} for k in reversed(keys)]
        self.session._request("POST", self.session._s("/actions"),
                              {"actions": [{"type": "key", "id": "keyboard", "actions": down + up}]})
        self.session._request("DELETE", self.session._s("/actions"))

    def focus_in_dialog(self):
        return self.session.execute("return !!document.activeElement?.closest('[role=dialog]')")

    def set_session_token(self, token):
        with sqlite3.connect(os.path.join(self.session.home, ".zelk", "db.sqlite"), timeout=5) as conn:
            if token is None:
                conn.execute("DELETE FROM settings WHERE key = 'cloud_sync_session_token'")
            else:
                conn.execute("INSERT INTO settings (key, value, updated_at) VALUES ('cloud_sync_session_token', ?, 0)"
                             " ON CONFLICT(key) DO UPDATE SET value = excluded.value", (json.dumps(token),))

    def row_note(self, provider):
        return self.session.execute(
            "return document.querySelector(`[data-provider=${arguments[0]}] [data-testid=provider-test-note]`)"
            "?.textContent ?? null", provider)

    def provider_status(self, provider):
        return self.session.execute(
            "return document.querySelector(`[data-provider=${arguments[0]}] [data-testid=provider-status]`)"
            "?.dataset.status", provider)

    # -- tabs -------------------------------------------------------------------------
    def test_providers_tab_stores_tests_and_removes_a_key(self):
        s = self.session
        self.open_tab("byok")
        row = "document.querySelector('[data-provider=cursor_cli]')"
        s.wait_for(lambda: self.provider_status("cursor_cli") == "missing", what="the provider list")
        s.click(self.button("Add a provider key", row))
        self.type_into(self.css("[data-provider=cursor_cli] input[type=password]"), "cursor-e2e-key-0001")
        s.click(self.button("OK", row))
        self.toast("Settings saved")
        s.wait_for(lambda: self.provider_status("cursor_cli") == "validating", what="the stored key")
        # Cursor keys cannot be checked in advance: the probe answers untested, offline.
        s.click(self.button("Test connection", row))
        s.wait_for(lambda: self.provider_status("cursor_cli") == "untested", what="the probe's verdict")
        listed = self.invoke("byok_list_providers")["ok"]
        self.assertEqual([p["validationStatus"] for p in listed if p["provider"] == "cursor_cli"], ["untested"])
        self.assertEqual(self.row_note("cursor_cli"), "This provider's keys can't be checked before a first run.")
        # A key is stored, so the tab does not say that none is; every row has its display name.
        self.assertFalse(s.execute("return !!document.querySelector('[data-testid=providers-empty]')"))
        self.assertEqual(s.execute("return [...document.querySelectorAll('[data-testid=provider-name]')]"
                                   ".map(n => n.textContent)")[-1], "Ollama")
        self.shoot("settings-providers.png")

        # A check that cannot reach its host keeps the reason, in our words, on its row.
        claude = "document.querySelector('[data-provider=claude_code]')"
        s.click(self.button("Add a provider key", claude))
        self.type_into(self.css("[data-provider=claude_code] input[type=password]"), "sk-ant-e2e-key-0001")
        s.click(self.button("OK", claude))
        s.wait_for(lambda: self.provider_status("claude_code") == "validating", what="the stored Anthropic key")
        s.click(self.button("Test connection", claude))
        unreachable = "Zelk can't reach the provider to check this key. Check your network connection and try again."
        self.toast(f"Connection failed: {unreachable}")
        s.wait_for(lambda: self.row_note("claude_code") == unreachable, what="the reason on the row")
        s.wait_for(lambda: self.provider_status("claude_code") == "untested", what="the reloaded row")
        self.assertEqual(self.row_note("claude_code"), unreachable)
        self.assertNotIn("key check failed", s.execute("return document.body.textContent"))
        self.shoot("settings-providers-unreachable.png")

        for provider in ("cursor_cli", "claude_code"):
            s.click(self.button("Remove key", f"document.querySelector('[data-provider={provider}]')"))
            s.wait_for(lambda: self.provider_status(provider) == "missing", what=f"the removed {provider} key")
        self.toast("BYOK key removed")
        s.wait_for(lambda: s.execute("return !!document.querySelector('[data-testid=providers-empty]')"),
                   what="no key stored")

    def test_quick_mode_and_telemetry_are_stored(self):
        s = self.session
        self.open_tab("quick_mode")
        switch = self.css("[role=switch]")
        s.wait_for(lambda: s.execute("return document.querySelector('[role=switch]').ariaChecked") == "false",
                   what="the stored default")
        s.click(switch)
        s.wait_for(lambda: self.setting("quick_mode_default") == "true", what="quick_mode_default in the database")

        self.open_tab("telemetry")
        box = self.css("[data-testid=telemetry-opt-in]:not([disabled])")
        s.click(box)
        self.toast("Settings saved")
        s.wait_for(lambda: self.setting("telemetry_opt_in") == "true", what="telemetry_opt_in in the database")

    def test_theme_and_language_are_stored_and_applied(self):
        s = self.session
        try:
            self.open_tab("appearance")
            s.click(self.css("input[name=zelk-theme][value=dark]"))
            s.wait_for(lambda: self.setting("theme") == '"dark"', what="the theme in the database")
            self.assertEqual(s.execute("return document.documentElement.className"), "dark")
            # The open list of a <select> is GTK's and follows the stored theme: dark rows, light text.
            self.open_tab("hooks")
            chosen, row = self.open_picker_list("dark-open-select.png")
            self.assertTrue(all(b > r + 60 for r, _, b in chosen), f"the list did not open: {chosen}")
            self.assertTrue(all(max(c) < 100 for c in row), row)
            self.open_tab("appearance")
            s.click(self.css("input[name=zelk-theme][value=light]"))
            s.wait_for(lambda: self.setting("theme") == '"light"', what="the light theme in the database")
            self.open_tab("hooks")
            chosen, row = self.open_picker_list("light-open-select.png")
            self.assertTrue(all(b > r + 60 for r, _, b in chosen), f"the list did not open: {chosen}")
            self.assertTrue(all(min(c) > 200 for c in row), row)
            self.open_tab("appearance")
            s.click(self.css("input[name=zelk-theme][value=dark]"))
            s.wait_for(lambda: self.setting("theme") == '"dark"', what="the dark theme again")

            self.open_tab("language")
            s.click(self.css("input[name=zelk-locale][value=pt-BR]"))
            s.wait_for(lambda: self.setting("lang") == '"pt-br"', what="the language in the database")
            labels = s.execute("return [...document.querySelectorAll('[role=tab]')].map(t => t.textContent)")
            self.assertNotIn("Providers", labels)
            self.assertEqual(s.execute("return document.documentElement.lang"), "pt-BR")
        finally:
            s.click(self.css("input[name=zelk-locale][value=en]"))
            s.wait_for(lambda: self.setting("lang") == '"en"', what="English again")
            self.open_tab("appearance")
            s.click(self.css("input[name=zelk-theme][value=system]"))
            s.wait_for(lambda: self.setting("theme") == '"system"', what="the system theme again")

    def choose_project(self):
        s = self.session
        picker = "[data-testid=project-picker]"
        s.wait_for(lambda: s.execute(f"return document.querySelector('{picker}')?.options.length") == 2,
                   what="the project in the picker")
        s.click(self.css(f"{picker} option[value='{self.project_id}']"))
        s.wait_for(lambda: s.execute(f"return document.querySelector('{picker}').value") == self.project_id,
                   what="the chosen project")

    def test_hooks_tab_sends_the_recipe_and_shows_the_refusal(self):
        s = self.session
        self.open_tab("hooks")
        self.choose_project()
        s.wait_for(lambda: s.execute("return document.querySelector('[data-testid=hooks-editor]')?.value") == "[]",
                   what="the empty recipe list")
        s.click(self.button("Save hooks"))
        # The settings command keeps its own keys only; the page says so in its own words,
        # without the command's text (a migration, the key with the project's id).
        shown = self.toast("Hooks can't be saved yet")
        self.assertNotIn(self.project_id, shown)
        self.assertNotIn("migration", shown)

    def test_templates_tab_lists_a_saved_template_and_deletes_it_by_name(self):
        s = self.session
        saved = self.invoke("template_create", {"params": {
            "projectId": self.project_id, "name": "Nightly lint", "prompt": "run the linters",
            "description": "Keeps main clean", "provider": "open_code"}})
        self.assertIn("ok", saved, saved)
        self.open_tab("templates")
        self.choose_project()
        s.wait_for(lambda: s.execute("return document.querySelectorAll('[data-testid=template-row]').length") == 1,
                   what="the saved template")
        row_text = s.execute("return document.querySelector('[data-testid=template-row]').textContent")
        self.assertIn("Nightly lint", row_text)
        self.assertIn("OpenCode", row_text)

        s.click(self.button("Delete", "document.querySelector('[data-testid=template-row]')"))
        self.type_into(self.css("[data-testid=template-delete-input]"), "Nightly lint")
        s.click(self.css("[data-testid=template-delete-confirm]:not([disabled])"))
        self.toast('Template "Nightly lint" deleted')
        with sqlite3.connect(os.path.join(s.home, ".zelk", "db.sqlite")) as conn:
            left = conn.execute("SELECT COUNT(*) FROM task_template WHERE project_id = ?", (self.project_id,))
            self.assertEqual(left.fetchone()[0], 0)

    def test_api_keys_one_time_key_survives_a_slow_create(self):
        s = self.session
        self.set_session_token("zelk-e2e-session")
        try:
            self.open_tab("api_keys")
            self.css("[data-testid=api-keys-empty]")
            s.click(self.button("Create API key"))
            self.type_into(self.css("[data-testid=api-key-name]"), "Nightly deploy")
            s.click(self.button("Create key"))
            s.wait_for(lambda: self.cloud.creates, what="the create request at the stand-in")
            self.assertTrue(s.execute("return document.getElementById('root').inert"))

            # While the cloud has not answered: Escape, the backdrop and Cancel leave the dialog,
            # Tab stays in it, and the palette and theme shortcuts do nothing.
            self.press(ESCAPE)
            s.click(self.css("[data-testid=dialog-backdrop]"))
            self.assertTrue(s.execute(
                "return [...document.querySelectorAll('[role=dialog] button')].find(b => b.textContent === 'Cancel').disabled"))
            for keys in [(TAB,), (TAB,), (SHIFT, TAB), (SHIFT, TAB), (SHIFT, TAB)]:
                self.press(*keys)
                self.assertTrue(self.focus_in_dialog(), keys)
            self.press(CONTROL, "k")
            self.press(CONTROL, "d")
            self.assertIsNone(s.execute("return document.querySelector('[data-testid=command-palette]')"))
            self.assertEqual(self.setting("theme"), '"system"')
            self.assertEqual(s.execute("return location.hash"), "#/settings")

            secret = self.css("[data-testid=api-key-secret]")
            self.assertEqual(s.text(secret), NEW_KEY)
            self.assertEqual(self.cloud.creates, [{"name": "Nightly deploy"}])
            self.shoot("settings-api-key-revealed.png")
            self.press(ESCAPE)
            self.assertEqual(s.text(self.css("[data-testid=api-key-secret]")), NEW_KEY)
            s.click(self.css("[data-testid=api-key-dismiss]:not([disabled])"))
            s.wait_for(lambda: not s.execute("return document.getElementById('root').inert"), what="the page back")
            self.assertNotIn(NEW_KEY, s.execute("return document.body.innerHTML"))
        finally:
            self.set_session_token(None)
            # Leave the tab, so the next visit loads the list afresh.
            self.open_tab("byok")

    def test_api_keys_tab_reaches_the_cloud_commands(self):
        s = self.session
        self.open_tab("api_keys")
        # No cloud session in the test: the list and the create are refused as not signed in.
        box = self.css("[data-testid=api-keys-load-error]")
        self.assertEqual(s.text(box), "Sign in to the cloud service to see and manage its API keys.")
        self.shoot("settings-api-keys.png")
        # Create is off, with the reason beside it, before any name is typed.
        reason = s.execute("const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() ==="
                           " 'Create API key'); return b.disabled ? document.getElementById("
                           "b.getAttribute('aria-describedby'))?.textContent : null")
        self.assertEqual(reason, "Sign in to the cloud service to create a key.")
        # A session that ends after the list loaded: the create itself is refused in our words.
        self.set_session_token("zelk-e2e-session")
        self.open_tab("byok")
        self.open_tab("api_keys")
        create = self.button("Create API key")  # enabled once the list has loaded with the session
        self.set_session_token(None)
        s.click(create)
        try:
            self.type_into(self.css("[data-testid=api-key-name]"), "CI runner")
            s.click(self.button("Create key"))
            # Our words; the command's English "Not signed in" goes to the console only.
            self.toast("Could not create the key: sign in to the cloud service first.")
        finally:
            s.wait_still()
            s.click(self.button("Cancel"))


if __name__ == "__main__":
    unittest.main()
