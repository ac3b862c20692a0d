"""The application frame in the real window: the first route of a start with and without a
project, the live switch to Portuguese, and pictures of the frame in light and dark."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelk_e2e import SessionTestCase, make_repo, png_size, shots_dir  # noqa: E402

BINARY = os.environ.get("ZELK_DESKTOP_BIN")
REPO_NAME = "frame-repo"


class FrameWindowTest(SessionTestCase):
    binary = BINARY

    @classmethod
    def prepare(cls, session):
        # Registration takes repositories under the user's home only.
        cls.repo = make_repo(os.path.join(session.home, "code"), REPO_NAME, push=False)
        cls.shots = shots_dir(session)

    # -- helpers ------------------------------------------------------------------------

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def wait_js(self, script, what, timeout=15):
        return self.session.wait_for(lambda: self.js(script), timeout=timeout, what=what)

    def hash(self):
        return self.js("return window.location.hash")

    def key(self, key, ctrl=False):
        self.js("window.dispatchEvent(new KeyboardEvent('keydown', {key: arguments[0], ctrlKey: arguments[1],"
                " bubbles: true, cancelable: true}))", key, ctrl)

    def nav_text(self, testid):
        return self.js("return document.querySelector(`[data-testid=${arguments[0]}]`)?.textContent", testid)

    def choose_theme(self, theme):
        s = self.session
        self.key("k", ctrl=True)
        self.wait_js(f"return !!document.querySelector('[data-testid=palette-theme-{theme}]')", "the palette")
        s.click(s.find(f"[data-testid=palette-theme-{theme}]"))
        self.wait_js("return !document.querySelector('[data-testid=command-palette]')", "the palette to close")
        s.wait_for(lambda: self.invoke("settings_get", {"key": "theme"}) == {"ok": f'"{theme}"'},
                   what=f"the stored {theme} theme")
        if theme != "system":
            self.assertEqual(self.js("return document.documentElement.className"), theme)

    def snap(self, name):
        self.session.wait_still()  # colour transitions of a theme switch settle first
        shot = self.session.screenshot()
        self.assertEqual(png_size(shot), (1280, 800))
        with open(os.path.join(self.shots, f"{name}.png"), "wb") as f:
            f.write(shot)

    # -- one start after another ----------------------------------------------------------
    def test_first_route_language_switch_and_themes(self):
        s = self.session
        # An empty HOME: no project, so the start opens on onboarding, in English, outside the frame.
        self.wait_js("return window.location.hash === '#/onboarding'", "the onboarding route", timeout=30)
        self.wait_js("return document.body.innerText.includes('Welcome to Zelk')", "the English onboarding")
        self.assertEqual(self.js("return document.documentElement.lang"), "en")
        self.assertFalse(self.js("return !!document.querySelector('[data-testid=app-layout]')"))

        # With a registered project a fresh start opens the project list inside the frame.
        registered = self.invoke("project_register", {"params": {"path": self.repo}})
        self.assertIn("ok", registered, registered)
        s.navigate("zelk://localhost/")
        self.wait_js("return !!document.querySelector('[data-testid=app-layout]')", "the frame", timeout=30)
        self.assertEqual(self.hash(), "#/projects")
        self.wait_js(f"return [...document.querySelectorAll('[data-testid=sidebar-projects] a')]"
                     f".some(a => a.textContent === '{REPO_NAME}')", "the project in the sidebar")
        version = self.js("return document.querySelector('[data-testid=footer-version]').textContent")
        self.assertRegex(version, r"^v\d+\.\d+\.\d+")
        self.assertNotEqual(version, "v0.1.0")

        try:
            self.choose_theme("light")
            self.snap("frame-light")
            self.choose_theme("dark")
            self.snap("frame-dark")
        finally:
            self.choose_theme("system")

        # The language switch of the settings screen turns the sidebar Portuguese at once.
        self.assertEqual(self.nav_text("nav-settings"), "Settings")
        self.key(",", ctrl=True)
        self.wait_js("return window.location.hash === '#/settings'", "the settings route")
        tab = self.wait_js("return [...document.querySelectorAll('[role=tab]')]"
                           ".find(t => t.textContent === 'Language') || null", "the language tab")
        s.click(next(iter(tab.values())))
        radio = self.wait_js("return document.querySelector('input[name=zelk-locale][value=pt-BR]')", "pt-BR")
        s.click(next(iter(radio.values())))
        self.wait_js("return document.documentElement.lang === 'pt-BR'", "Portuguese")
        self.assertEqual(self.nav_text("nav-settings"), "Configurações")
        self.assertEqual(self.nav_text("nav-cost"), "Análise de custos")
        s.wait_for(lambda: self.invoke("settings_get", {"key": "lang"}) == {"ok": '"pt-br"'}, what="the stored language")
        self.snap("frame-pt-br")


if __name__ == "__main__":
    unittest.main()
