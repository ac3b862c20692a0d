"""First start in the real window: the onboarding wizard to its end, then a temporary git
repository registered through the register modal, its overview and its card."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelk_e2e import SessionTestCase, make_repo, png_size, shots_dir  # noqa: E402

BINARY = os.environ.get("ZELK_DESKTOP_BIN")
REPO_NAME = "sample-repo"


def _dialog_backend_built(binary):
    # The shell honours the dialog answer only where that test backend is compiled in.
    try:
        with open(binary, "rb") as f:
            return b"ZELK_TEST_DIALOG_ANSWER" in f.read()
    except OSError:
        return False


def _xpath_text(text):
    # An XPath string literal for any text (the texts here hold apostrophes).
    if "'" not in text:
        return f"'{text}'"
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


class ProjectsWindowTest(SessionTestCase):
    binary = BINARY

    @classmethod
    def prepare(cls, session):
        # Registration only accepts repositories under the user's home.
        cls.repo = make_repo(os.path.join(session.home, "code"), REPO_NAME)
        session.extra_env["ZELK_TEST_DIALOG_ANSWER"] = json.dumps(cls.repo)
        cls.shots = shots_dir(session)

    # -- helpers ------------------------------------------------------------------------
    def xpath(self, expression):
        s = self.session
        found = s._request("POST", s._s("/elements"), {"using": "xpath", "value": expression})
        return [next(iter(e.values())) for e in found]

    def wait_xpath(self, expression, what, timeout=15):
        return self.session.wait_for(lambda: (self.xpath(expression) or [None])[0], timeout=timeout, what=what)

    def button(self, text, timeout=15):
        return self.wait_xpath(f"//button[normalize-space()={_xpath_text(text)}]", f"button {text!r}", timeout)

    def wait_text(self, text, timeout=15):
        return self.wait_xpath(f"//*[contains(normalize-space(), {_xpath_text(text)})]", f"text {text!r}", timeout)

    def type_into(self, element, text):
        s = self.session
        s._request("POST", s._s(f"/element/{element}/value"), {"text": text})

    def value_of(self, element):
        s = self.session
        return s._request("GET", s._s(f"/element/{element}/property/value"))

    def snap(self, name):
        shot = self.session.screenshot()
        self.assertEqual(png_size(shot), (1280, 800))
        with open(os.path.join(self.shots, f"{name}.png"), "wb") as f:
            f.write(shot)

    def hash(self):
        return self.session.execute("return window.location.hash")

    # -- the journey --------------------------------------------------------------------
    def test_onboarding_then_register_a_repository_and_open_it(self):
        s = self.session
        # An empty HOME: no projects, so the window opens on the wizard.
        self.wait_xpath("//*[@aria-label='Onboarding wizard']", "the onboarding wizard", timeout=30)
        self.assertEqual(self.hash(), "#/onboarding")
        self.wait_text("Welcome to Zelk")
        self.snap("1-onboarding-language")
        s.click(self.button("Continue"))

        self.wait_text("Connect your AI providers")
        # No agent tool is on this machine's PATH, so the notice lists all six.
        self.wait_text("6 agent CLIs are missing")
        self.snap("2-onboarding-keys")
        s.click(self.button("Skip for now"))

        self.wait_text("Connect a git host")
        s.click(self.wait_xpath("//label[normalize-space()='GitHub']/input", "the GitHub choice"))
        token = self.wait_xpath("//input[@type='password']", "the token field")
        self.type_into(token, "ghp_1234567890")
        s.click(self.button("Authorize GitHub"))
        # The desktop keeps no git host setting: the refusal is shown in our words, not the
        # settings command's, and no success note.
        alert = self.wait_xpath("//*[@role='alert'][contains(., \"can't keep a git host\")]", "the refusal")
        self.assertNotIn("git_provider", s.text(alert))
        self.assertNotIn("migration", s.text(alert))
        self.assertEqual(self.xpath("//*[contains(., \"We've recorded your git host\")][not(*)]"), [])
        self.snap("3-onboarding-git-host")
        s.click(self.button("Skip — I'll connect later"))

        self.wait_text("Help us improve Zelk")
        self.snap("4-onboarding-telemetry")
        s.click(self.button("Continue without telemetry"))

        self.wait_text("No projects yet")
        s.wait_for(lambda: self.hash() == "#/projects", what="the projects page")
        self.snap("5-projects-empty")

        s.click(self.button("Register a project"))
        self.wait_text("Register a local repository")
        field = self.wait_xpath("//input[@placeholder and contains(@class, 'font-mono')]", "the path field")
        if _dialog_backend_built(self.binary):
            s.click(self.wait_xpath("//button[@aria-label='Browse for a repository folder']", "Browse"))
            s.wait_for(lambda: self.value_of(field) == self.repo, what="the picked folder")
        else:
            self.type_into(field, self.repo)
        self.snap("6-register-modal")
        s.click(self.button("Register project"))

        self.wait_xpath(f"//h1[normalize-space()='{REPO_NAME}']", "the overview", timeout=20)
        self.assertTrue(self.hash().startswith("#/projects/"), self.hash())
        self.wait_text("Run your first Squad")
        path_text = "return document.querySelector('[data-testid=project-path]')?.textContent"
        s.wait_for(lambda: s.execute(path_text) == os.path.realpath(self.repo), what="the repository's path")
        self.snap("7-project-overview")

        s.click(self.wait_xpath("//button[@aria-label='Back']", "Back"))
        self.wait_xpath("//*[@data-testid='project-card']", "the project card")
        # WebDriver's element text leaves out clipped (truncated) text, so read the DOM.
        cards = s.execute("return [...document.querySelectorAll('[data-testid=project-card] h2')]"
                          ".map(h => h.textContent)")
        self.assertEqual(cards, [REPO_NAME])
        # Nothing false on the card: the squad list is empty, and no record carries a branch.
        s.wait_for(lambda: s.execute("return document.querySelector('[data-testid=project-activity]')?.textContent")
                   == "No Squads run yet.", what="the card's activity line")
        self.assertEqual(s.execute("return document.body.textContent.includes('Default branch')"), False)
        self.assertEqual(s.execute("return document.querySelector('[data-testid=footer-project]').textContent"),
                         REPO_NAME)
        self.snap("8-projects-list")

        # The same repository by another spelling, from the home folder: refused in our words.
        s.click(self.button("Register a project"))
        field = self.wait_xpath("//input[@placeholder and contains(@class, 'font-mono')]", "the path field")
        self.type_into(field, f"~/code/{REPO_NAME}/")
        s.click(self.button("Register project"))
        alert = self.wait_xpath("//*[@role='alert'][contains(., 'is already registered')]", "the refusal")
        home_repo = os.path.join(self.session.home, "code", REPO_NAME) + "/"
        self.assertEqual(s.text(alert), f"Registration failedThe repository at {home_repo} is already registered."
                                        " Open it from the projects list.")
        self.snap("9-register-again-refused")
        s.click(self.button("Cancel"))
        s.wait_for(lambda: not self.xpath("//*[@role='dialog']"), what="the dialog closed")
        projects = self.session.invoke("project_list")["ok"]
        self.assertEqual([p["name"] for p in projects], [REPO_NAME])


if __name__ == "__main__":
    unittest.main()
