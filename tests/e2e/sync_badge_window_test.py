"""Cloud sync in the real window: the desktop, signed in and pointed at a cloud stand-in on
127.0.0.1, syncs by itself and the footer's badge follows its status events: synced while the
service answers, offline once it fails, synced again when it is back."""

import http.server
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelk_e2e import LocalHttpServer, SessionTestCase, send_json  # noqa: E402

BINARY = os.environ.get("ZELK_DESKTOP_BIN")
TOKEN = "zelk-e2e-session-token"


class CloudStandIn(LocalHttpServer):
    """The two sync routes; every other path is 404. `failing` answers 500."""

    def __init__(self):
        self.failing = False
        self.requests = []
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def _answer(self, body):
                stand_in.requests.append((self.command, self.path, self.headers.get("Authorization")))
                if stand_in.failing:
                    self.send_response(500)
                    self.end_headers()
                    return
                send_json(self, body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                self.rfile.read(length)
                if self.path == "/v1/sync/push":
                    self._answer({"accepted": 0})
                else:
                    self.send_error(404)

            def do_GET(self):
                if self.path.startswith("/v1/sync/pull"):
                    self._answer({"rows": [], "next_cursor": None, "has_more": False})
                else:
                    self.send_error(404)

            def log_message(self, *args):
                pass

        super().__init__(Handler)


class SyncBadgeWindowTest(SessionTestCase):
    binary = BINARY

    @classmethod
    def session_env(cls):
        cls.cloud = CloudStandIn()
        return {
            "ZELK_CLOUD_SESSION_TOKEN": TOKEN,
            "ZELK_CLOUD_API_URL": cls.cloud.base,
            # Test builds shorten the 60 s loop so the badge can be watched.
            "ZELK_TEST_SYNC_PERIOD_MS": "300",
        }

    @classmethod
    def prepare(cls, session):
        # A project to sync: registration takes repositories under the user's home.
        cls.repo = os.path.join(session.home, "code", "synced")
        os.makedirs(cls.repo)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": session.home, "GIT_CONFIG_NOSYSTEM": "1"}
        for args in (["init", "-q", "-b", "main"], ["commit", "-q", "--allow-empty", "-m", "first"]):
            subprocess.run(["git", "-c", "user.name=Zelk Test", "-c", "user.email=test@zelk.invalid", *args],
                           cwd=cls.repo, env=env, check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.cloud.close()

    def badge_state(self):
        return self.session.execute(
            "return document.querySelector('[data-testid=sync-status]')?.dataset.state ?? null")

    def wait_state(self, state):
        self.session.wait_for(lambda: self.badge_state() == state, timeout=20, what=f"the sync badge to read {state}")

    def test_badge_follows_the_engine(self):
        # A start without projects opens onboarding, outside the frame: go to a framed screen.
        self.session.wait_for(lambda: self.session.execute("return location.hash") == "#/onboarding",
                              timeout=20, what="the first route")
        registered = self.invoke("project_register", {"params": {"path": self.repo}})
        self.assertIn("ok", registered)
        self.session.execute("location.hash = '/settings'")
        self.session.wait_for(lambda: self.badge_state() is not None, timeout=20, what="the frame's sync badge")
        self.session.wait_for(lambda: any(path.startswith("/v1/sync/pull") for _, path, _ in self.cloud.requests),
                              timeout=20, what="a pull of the project")
        self.wait_state("synced")
        self.assertTrue(all(auth == f"Bearer {TOKEN}" for _, _, auth in self.cloud.requests))

        self.cloud.failing = True
        self.wait_state("offline")
        self.cloud.failing = False
        self.wait_state("synced")


if __name__ == "__main__":
    unittest.main()
