"""The squad board and the cost page in the real window, over a squad made by the real command table.

Before the window starts, zelk-ipc-runner registers a git repository and creates a squad in the
session's HOME; the window then opens the same ~/.zelk/db.sqlite. Columns and cost rows are written
into that file with sqlite3, as the agents' runs would.
"""

import json
import os
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelk_e2e import ELEMENT, GIT_ENV, SessionTestCase, make_repo, png_size, shots_dir  # noqa: E402

RUNNER = os.environ.get("ZELK_IPC_RUNNER")

# A title longer than two lines of a card at 1280 px.
LONG_TITLE = "Write the migration guide for the configuration file format and every option renamed since the last release"

# Name, provider, column and status as the scheduler would leave them.
TASKS = [("Write the parser", "claude_code", "pending", "pending"),
         ("Add the CLI flags", "codex_cli", "running", "running"),
         ("Fix flaky test", "aider", "awaiting_review", "awaiting_review"),
         ("Update the docs", "cline", "done", "merged"),
         ("Bench the cache", "claude_code", "pending", "pending"),
         (LONG_TITLE, "open_code", "pending", "pending")]


def run_commands(home, requests):
    """Sends (cmd, args) requests to one zelk-ipc-runner under `home`; returns the replies in order."""
    lines = "".join(json.dumps({"id": i + 1, "cmd": c, "args": a}) + "\n" for i, (c, a) in enumerate(requests))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "ZELK_SANDBOX_MODE": "1", **GIT_ENV}
    done = subprocess.run([RUNNER], input=lines, capture_output=True, text=True, env=env, timeout=60)
    replies = {}
    for line in done.stdout.splitlines():
        msg = json.loads(line)
        if isinstance(msg.get("id"), int):
            replies[msg["id"]] = msg
    return [replies.get(i + 1, {"err": f"no reply: {done.stderr}"}) for i in range(len(requests))]


@unittest.skipUnless(RUNNER, "ZELK_IPC_RUNNER not set")
class BoardAndCostWindowTest(SessionTestCase):
    binary = os.environ.get("ZELK_DESKTOP_BIN")
    theme = "light"  # of the walk in progress, in its screenshots' names

    @classmethod
    def session_env(cls):
        return {"ZELK_SANDBOX_MODE": "1"}

    @classmethod
    def prepare(cls, session):
        repo = make_repo(session.home)  # projects must live under HOME
        # The runner uses one request at a time: the squad needs the project's id first.
        (project,) = run_commands(session.home, [("project_register", {"params": {"path": repo}})])
        assert "ok" in project, project
        cls.project_id = project["ok"]["id"]
        tasks = [{"name": n, "prompt": f"please {n.lower()}", "provider": p} for n, p, _, _ in TASKS]
        (squad,) = run_commands(session.home, [("squad_create", {"params": {
            "projectId": cls.project_id, "name": "Release squad", "tasks": tasks}})])
        assert "ok" in squad, squad
        cls.squad_id = squad["ok"]

        db = os.path.join(session.home, ".zelk", "db.sqlite")
        now = int(time.time() * 1000)
        hour = 3_600_000
        with sqlite3.connect(db) as conn:
            ids = {name: tid for tid, name in conn.execute("SELECT id, name FROM task WHERE squad_id = ?",
                                                           (cls.squad_id,))}
            for name, _, column, status in TASKS:
                conn.execute("UPDATE task SET kanban_column = ?, status = ? WHERE id = ?", (column, status, ids[name]))
            # Hours ago, spread over three days; the newest run comes first in the table.
            runs = [("Write the parser", "claude_code", 1200, 800, 245, "merged", 50),
                    ("Add the CLI flags", "codex_cli", 900, 300, 130, "failed", 49),
                    ("Fix flaky test", "aider", 4000, 1500, 410, "discarded", 26),
                    ("Write the parser", "claude_code", 2500, 900, 388, "merged", 2),
                    ("Update the docs", "cline", 700, 200, None, "cancelled", 5)]
            for i, (name, provider, tin, tout, cents, outcome, hours_ago) in enumerate(runs):
                conn.execute(
                    "INSERT INTO cost_record (id, task_id, provider, tokens_in, tokens_out, duration_ms, outcome, "
                    "cost_usd_cents, recorded_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    (f"01JH7000000000000000COST0{i}", ids[name], provider, tin, tout, 61_000 + i * 45_000, outcome,
                     cents, now - hours_ago * hour))

    # -- helpers ----------------------------------------------------------------------------
    def go(self, path):
        self.session.execute("window.location.hash = arguments[0];", path)

    def shot(self, name):
        data = self.session.screenshot()
        self.assertEqual(png_size(data), (1280, 800))
        with open(os.path.join(shots_dir(self.session), name), "wb") as f:
            f.write(data)

    def columns(self):
        return self.session.execute("""
            const out = {};
            for (const col of document.querySelectorAll('[data-column]')) {
              out[col.dataset.column] = [...col.querySelectorAll('h3')].map(h => h.textContent);
            }
            return out;""")

    def press(self, element, key):
        self.session._request("POST", self.session._s(f"/element/{element}/value"), {"text": key})

    def key_move(self, card, key, column):
        """Presses an arrow key on a picked-up card until `column` is the highlighted target: the
        keyboard sensor starts listening a moment after the pick-up and drops a key pressed before."""
        s = self.session
        target = f"[data-column={column}][data-drop-target]"
        for _ in range(3):
            self.press(card, key)
            try:
                return s.wait_for(lambda: s.execute("return !!document.querySelector(arguments[0])", target),
                                  timeout=2, what=f"the move's target {column}")
            except AssertionError:
                pass
        raise AssertionError(f"the key did not take the card to {column}")

    def pointer(self, *actions):
        """Performs WebDriver pointer actions with the mouse (a drag that is not released yet, say)."""
        self.session._request("POST", self.session._s("/actions"), {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": list(actions)}]})

    def toasts(self):
        return self.session.execute("return [...document.querySelectorAll('[data-sonner-toast]')].map(t => t.textContent)")

    def board_fit(self):
        return self.session.execute("""
            const board = document.querySelector('[role=list]');
            const area = board.parentElement.parentElement.getBoundingClientRect();
            return {
              columns: [...document.querySelectorAll('[data-column]')].map(c => {
                const r = c.getBoundingClientRect();
                return {top: Math.round(r.top), right: Math.round(r.right)};
              }),
              sideways: board.parentElement.scrollWidth > board.parentElement.clientWidth,
              area: Math.round(area.right),
            };""")

    def choose(self, tab, name, value):
        s = self.session
        self.go("/settings")
        s.wait_for(lambda: s.execute("return !!document.getElementById(arguments[0])", f"settings-tab-{tab}"),
                   what=f"the {tab} tab")
        s.click(s.find(f"#settings-tab-{tab}"))
        radio = s.wait_for(lambda: s.execute("return document.querySelector(arguments[0])",
                                             f"input[name={name}][value='{value}']"), what=f"the {value} choice")
        s.click(radio[ELEMENT])
        s.wait_for(lambda: s.execute("return document.querySelector(arguments[0]).checked",
                                     f"input[name={name}][value='{value}']"), what=f"{value} chosen")

    def visit(self, path, ready, name):
        s = self.session
        self.go(path)
        s.wait_for(lambda: s.execute("return !!document.querySelector(arguments[0])", ready), timeout=15,
                   what=f"{ready} at {path}")
        s.wait_still()  # the chart's lines draw themselves in
        self.shot(name)

    def shoot_dialogs(self, tag):
        """The register dialog and the command palette over the project list."""
        s = self.session
        label = {"pt": "Registrar um novo projeto", "en": "Register a new project"}[tag]
        s.execute("document.querySelector(`[data-testid=sidebar] button[aria-label='${arguments[0]}']`).click()", label)
        s.wait_for(lambda: s.execute("return !!document.querySelector('[role=dialog]')"), what="the register dialog")
        s.wait_still()
        self.shot(f"{self.theme}-{tag}-register-dialog.png")
        s.execute("document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
        s.wait_for(lambda: not s.execute("return !!document.querySelector('[role=dialog]')"), what="the dialog closed")
        s.execute("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'k', ctrlKey: true, bubbles: true}))")
        s.wait_for(lambda: s.execute("return !!document.querySelector('[role=dialog]')"), what="the palette")
        s.wait_still()
        self.shot(f"{self.theme}-{tag}-palette.png")
        s.execute("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
        s.wait_for(lambda: not s.execute("return !!document.querySelector('[role=dialog]')"), what="the palette closed")

    def shoot_register_refused(self, tag):
        """The register dialog refusing the registered repository by another spelling, in our words."""
        s = self.session
        label = {"pt": "Registrar um novo projeto", "en": "Register a new project"}[tag]
        s.execute("document.querySelector(`[data-testid=sidebar] button[aria-label='${arguments[0]}']`).click()", label)
        field = s.wait_for(lambda: s.execute("return document.querySelector('[role=dialog] input.font-mono')"),
                           what="the path field")
        self.press(field[ELEMENT], "~/repo/./")
        s.execute("document.querySelector('[role=dialog] button[type=submit]').click()")
        alert = s.wait_for(lambda: s.execute("return document.querySelector('[role=dialog] [role=alert] p + p')"
                                             "?.textContent || null"), what="the refusal")
        self.assertTrue(alert.startswith({"pt": "O repositório em ", "en": "The repository at "}[tag]), alert)
        self.assertTrue(alert.endswith({"pt": "/repo/./ já está registrado. Abra-o pela lista de projetos.",
                                        "en": "/repo/./ is already registered. Open it from the projects list."}[tag]),
                        alert)
        s.wait_still()
        self.shot(f"{self.theme}-{tag}-register-refused.png")
        s.execute("document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
        s.wait_for(lambda: not s.execute("return !!document.querySelector('[role=dialog]')"), what="the dialog closed")

    def walk_onboarding(self, tag):
        s = self.session
        nexts = {"pt": {1: "Continuar", 2: "Pular por enquanto", 3: "Pular — vou conectar depois"},
                 "en": {1: "Continue", 2: "Skip for now", 3: "Skip — I'll connect later"}}[tag]
        step = lambda: int(s.execute("return document.querySelector('[data-testid=onboarding]')?.dataset.step || 0"))
        self.go("/onboarding")
        s.wait_for(lambda: step() > 0, what="the onboarding")
        s.wait_still()
        self.shot(f"{self.theme}-{tag}-onboarding-{step()}.png")
        while step() in nexts:
            current = step()
            button = s.wait_for(lambda: s.execute(
                "return [...document.querySelectorAll('[data-testid=onboarding] button')]"
                ".find(b => b.textContent.trim() === arguments[0]) || null", nexts[current]),
                what=f"the button {nexts[current]!r}")
            # The screenshots are the point here: the button is pressed from the page itself.
            s.execute("arguments[0].click()", button)
            s.wait_for(lambda: step() == current + 1, what=f"onboarding step {current + 1}")
            s.wait_still()
            self.shot(f"{self.theme}-{tag}-onboarding-{current + 1}.png")

    def wait_ready(self):
        s = self.session
        s.wait_for(lambda: s.execute("return !!document.querySelector('[data-testid=sidebar]')"), timeout=20,
                   what="the frame")

    # -- tests ------------------------------------------------------------------------------
    def test_the_board_shows_the_squads_tasks_in_their_columns(self):
        s = self.session
        self.wait_ready()
        self.go(f"/projects/{self.project_id}/squads/{self.squad_id}")
        expected = {"pending": ["Write the parser", "Bench the cache", LONG_TITLE], "running": ["Add the CLI flags"],
                    "awaiting_review": ["Fix flaky test"], "done": ["Update the docs"]}
        s.wait_for(lambda: self.columns() == expected, timeout=15, what=f"the cards in their columns: {self.columns()}")
        heading = s.execute("return [...document.querySelectorAll('h1')].map(h => h.textContent)")
        self.assertIn("Release squad", heading)
        # A 1280 px window with the sidebar open holds the four columns side by side.
        fit = self.board_fit()
        self.assertFalse(fit["sideways"], fit)
        self.assertEqual(len(fit["columns"]), 4, fit)
        self.assertEqual(len({c["top"] for c in fit["columns"]}), 1, fit)
        self.assertTrue(all(c["right"] <= fit["area"] for c in fit["columns"]), fit)
        running = s.find('[aria-label="Task Add the CLI flags, Running"]')
        self.assertEqual(s.text(s.find('[aria-label="Task Add the CLI flags, Running"] [data-testid=card-running]')),
                         "Running · 0:00")
        self.shot("board.png")

        # The native side does not support column moves yet: the card comes back, and the toast says so.
        self.press(running, "\ue00d")  # Space picks the card up
        s.wait_for(lambda: s.execute("return !!document.querySelector('[aria-pressed=true]')"), what="the pick-up")
        self.key_move(running, "\ue014", "awaiting_review")  # ArrowRight
        self.press(running, "\ue00d")
        s.wait_for(lambda: "Moving cards between columns is not supported yet." in self.toasts(),
                   what="the move's refusal")
        self.assertEqual(self.columns(), expected)
        # The refused card is back in its column, and so is the focus.
        s.wait_for(lambda: s.execute("return document.activeElement?.getAttribute('aria-label')")
                   == "Task Add the CLI flags, Running", what="the focus back on the moved card")

        # No job runs for the task, so the native cancel fails and says why.
        s.click(s.find('[aria-label="Cancel task Add the CLI flags"]'))
        s.wait_for(lambda: len(self.toasts()) == 2, what="the cancel's error toast")
        self.assertNotIn("Task cancelled.", self.toasts())
        # In our words: the native refusal names the task by its field and stays in the console.
        self.assertIn("Add the CLI flags is not running, so there is nothing to cancel.", self.toasts())
        self.assertFalse(any("task_id" in t for t in self.toasts()), self.toasts())

    def test_the_board_with_long_titles_while_a_card_is_moved(self):
        s = self.session
        self.wait_ready()
        self.go(f"/projects/{self.project_id}/squads/{self.squad_id}")
        label = f"Task {LONG_TITLE}, Pending"
        selector = f'[aria-label="{label}"]'
        s.wait_for(lambda: s.execute("return !!document.querySelector(arguments[0])", selector), timeout=15,
                   what="the long-titled card")
        card = s.find(selector)
        # Two lines of the title, the rest in the hover text and the accessible name.
        title = s.execute("""
            const h = arguments[0].querySelector('h3');
            return {lines: Math.round(h.clientHeight / parseFloat(getComputedStyle(h).lineHeight)),
                    cut: h.scrollHeight > h.clientHeight + 1, hover: h.title, text: h.textContent};""", {ELEMENT: card})
        self.assertEqual(title, {"lines": 2, "cut": True, "hover": LONG_TITLE, "text": LONG_TITLE})

        # A pointer drag in progress: the card's copy under the pointer, the column under it highlighted.
        done = {ELEMENT: s.find("[data-column=done]")}
        self.pointer({"type": "pointerMove", "origin": {ELEMENT: card}, "x": 0, "y": 0},
                     {"type": "pointerDown", "button": 0},
                     {"type": "pointerMove", "origin": "pointer", "x": 10, "y": 0, "duration": 50},
                     {"type": "pointerMove", "origin": done, "x": 0, "y": 0, "duration": 300})
        try:
            s.wait_for(lambda: s.execute("return !!document.querySelector('[data-column=done][data-drop-target]')"
                                         " && !!document.querySelector('[data-testid=drag-overlay]')"),
                       what="the dragged copy over the highlighted Done column")
            overlay = s.execute("""
                const o = document.querySelector('[data-testid=drag-overlay]').getBoundingClientRect();
                const d = document.querySelector('[data-column=done]').getBoundingClientRect();
                const x = d.left + d.width / 2, y = d.top + d.height / 2;
                return {under: o.left < x && x < o.right && o.top < y && y < o.bottom,
                        targets: document.querySelectorAll('[data-drop-target]').length};""")
            self.assertEqual(overlay, {"under": True, "targets": 1})
            s.wait_still()
            self.shot("board-long-titles-dragging.png")
        finally:
            self.pointer({"type": "pointerUp", "button": 0})
        s.wait_for(lambda: "Moving cards between columns is not supported yet." in self.toasts(),
                   what="the refusal of the dropped move")
        s.wait_for(lambda: not s.execute("return !!document.querySelector('[data-testid=drag-overlay]')"),
                   what="the copy gone after the drop")

        # A keyboard move shows its target the same way; the focused card shows its whole title.
        card = s.find(selector)  # the card came back to its column as a new element
        self.press(card, "\ue00d")
        s.wait_for(lambda: s.execute("return !!document.querySelector('[aria-pressed=true]')"), what="the pick-up")
        self.key_move(card, "\ue014", "running")
        whole = s.execute("const h = arguments[0].querySelector('h3'); return h.scrollHeight <= h.clientHeight + 1;",
                          {ELEMENT: card})
        self.assertTrue(whole)
        s.wait_still()
        self.shot("board-long-titles-keyboard-move.png")
        self.press(card, "\ue00c")  # Escape
        s.wait_for(lambda: not s.execute("return !!document.querySelector('[data-drop-target]')"),
                   what="the move cancelled")

    def test_the_cost_page_shows_the_chart_and_the_runs_of_the_project(self):
        s = self.session
        self.wait_ready()
        # With no project selected, the sidebar's link opens the most recently used one's page.
        self.go("/settings")
        s.wait_for(lambda: s.execute("return !!document.querySelector('[data-testid=settings-page]')"), what="settings")
        s.click(s.find("[data-testid=nav-cost]"))
        s.wait_for(lambda: s.execute("return location.hash") == f"#/projects/{self.project_id}/cost", what="the cost page")
        s.wait_for(lambda: s.execute("return document.querySelector('[data-testid=cost-title]')?.textContent")
                   == "Cost analytics — repo", what="the title naming the project")
        s.wait_for(lambda: s.execute("return document.querySelectorAll('[data-testid=cost-table] tbody tr').length")
                   == 5, timeout=15, what="the per-task rows")
        s.wait_for(lambda: s.execute("return document.querySelectorAll('.recharts-line').length") == 4,
                   what="one line per provider")
        total = s.execute("return document.querySelector('[data-testid=cost-total]').textContent")
        self.assertEqual(total, "$11.73")
        first = s.execute("return [...document.querySelectorAll('[data-testid=cost-table] tbody tr')[0]"
                          ".querySelectorAll('td')].map(td => td.textContent)")
        self.assertEqual(first[:3], ["Write the parser", "Release squad", "Claude Code"])
        legend = s.execute("return [...document.querySelectorAll('.recharts-legend-item-text')].map(t => t.textContent)")
        self.assertEqual(sorted(legend), ["Aider", "Claude Code", "Cline", "Codex CLI"])
        s.wait_still()  # the lines draw themselves in
        self.shot("cost.png")

    def test_walk_every_screen_in_both_themes_and_languages(self):
        self.wait_ready()
        for theme in ("dark", "light"):
            with self.subTest(theme=theme):
                self.walk(theme)

    def walk(self, theme):
        """Every screen in one theme, in Portuguese and then in English, with screenshots named
        theme-language-screen.png."""
        s = self.session
        self.theme = theme
        # Toasts an earlier test raised (in English) would stand in every picture of the walk.
        s.execute("document.querySelectorAll('[data-sonner-toast] [data-close-button]').forEach(b => b.click())")
        s.wait_for(lambda: not self.toasts(), what="no toast left from earlier tests")
        self.choose("appearance", "zelk-theme", theme)
        self.assertEqual(s.execute("return document.documentElement.className"), theme)
        # The controls the web view would draw from the GTK theme are drawn from the tokens.
        background = s.execute("return getComputedStyle(document.body).backgroundColor")
        look = s.execute("""
            const radio = document.querySelector('input[name=zelk-theme]:not(:checked)');
            return {radioDot: getComputedStyle(radio, '::before').transform,
                    radioFill: getComputedStyle(radio).backgroundColor};""")
        self.assertEqual(look["radioFill"], background)
        self.assertEqual(look["radioDot"], "matrix(0, 0, 0, 0, 0, 0)")
        tabs = ["byok", "quick_mode", "appearance", "language", "telemetry", "hooks", "templates", "api_keys"]
        try:
            # Portuguese first: onboarding keeps its step for the run, so the first walk sees every step.
            for lang in ("pt-BR", "en"):
                self.choose("language", "zelk-locale", lang)
                tag = "pt" if lang == "pt-BR" else "en"
                for tab in tabs:
                    s.click(s.find(f"#settings-tab-{tab}"))
                    s.wait_for(lambda: s.execute("return document.querySelector('[role=tabpanel]')?.id")
                               == f"settings-panel-{tab}", what=f"the {tab} panel")
                    if tab in ("hooks", "templates"):
                        picker = s.wait_for(lambda: s.execute(
                            "return document.querySelector('[data-testid=project-picker]')"), what="the picker")
                        s.click(s.execute("return document.querySelector(arguments[0])",
                                          f"[data-testid=project-picker] option[value='{self.project_id}']")[ELEMENT])
                        self.assertEqual(s.execute("return getComputedStyle(arguments[0]).backgroundColor", picker),
                                         background)
                    s.wait_still()
                    self.shot(f"{self.theme}-{tag}-settings-{tab}.png")
                    if tab == "api_keys":
                        # No cloud session here: the create button is off, with the reason beside it.
                        create = s.wait_for(lambda: s.execute(
                            "const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim()"
                            " === arguments[0]); return b && b.disabled && b.getAttribute('aria-describedby')"
                            " ? document.getElementById(b.getAttribute('aria-describedby')).textContent : null",
                            {"pt": "Criar chave de API", "en": "Create API key"}[tag]), what="the disabled create button")
                        self.assertEqual(create, {"pt": "Entre no serviço na nuvem para criar uma chave.",
                                                  "en": "Sign in to the cloud service to create a key."}[tag])
                self.visit("/projects", "h1",
                           f"{self.theme}-{tag}-projects.png")
                # The project has a squad and no branch: the card claims neither "no squads" nor a branch row.
                s.wait_for(lambda: s.execute("return document.querySelector('[data-testid=project-activity]')"
                                             "?.textContent") == "", what="the card's activity line")
                self.assertNotIn({"pt": "Branch padrão", "en": "Default branch"}[tag],
                                 s.execute("return document.body.textContent"))
                self.shoot_dialogs(tag)
                self.shoot_register_refused(tag)
                self.visit(f"/projects/{self.project_id}", "h1", f"{self.theme}-{tag}-overview.png")
                self.visit(f"/projects/{self.project_id}/squads/{self.squad_id}", "[data-column]",
                           f"{self.theme}-{tag}-board.png")
                fit = self.board_fit()
                self.assertFalse(fit["sideways"], fit)
                self.assertTrue(all(c["right"] <= fit["area"] for c in fit["columns"]), fit)
                self.visit(f"/projects/{self.project_id}/cost", ".recharts-line", f"{self.theme}-{tag}-cost.png")
                words = {"pt": ("Análise de custos — repo", "1 execução sem custo monetário (sessões Cline)"),
                         "en": ("Cost analytics — repo", "1 run without billable cost (Cline sessions)")}[tag]
                self.assertEqual(s.execute("return [document.querySelector('[data-testid=cost-title]').textContent,"
                                           " document.querySelector('[data-testid=cost-estimated]').textContent]"),
                                 list(words))
                clipped = s.execute("""
                    const chart = document.querySelector('[data-testid=cost-chart]');
                    const left = chart.getBoundingClientRect().left;
                    return [...chart.querySelectorAll('.recharts-yAxis-tick-labels text')]
                      .filter(t => t.getBoundingClientRect().left < left).map(t => t.textContent);""")
                self.assertEqual(clipped, [])
                if lang == "pt-BR":
                    ticks = s.execute("return [...document.querySelectorAll('.recharts-xAxis-tick-labels text')]"
                                      ".map(t => t.textContent)")
                    self.assertTrue(ticks and all("/" in t for t in ticks), ticks)
                self.visit(f"/projects/{self.project_id}/squads/{self.squad_id}/tasks/x", "[data-testid=route-not-found]",
                           f"{self.theme}-{tag}-not-found.png")
                footer = s.execute("return [document.querySelector('[data-testid=mcp-status]').textContent,"
                                   " document.querySelector('[data-testid=sync-status]').textContent]")
                if lang == "pt-BR":
                    self.assertEqual(s.execute("return document.querySelector('[data-testid=route-not-found] h1')"
                                               ".textContent"), "Página não encontrada")
                    self.assertNotIn("offline", " ".join(footer).lower())
                self.walk_onboarding(tag)
        finally:
            self.choose("language", "zelk-locale", "en")
            self.choose("appearance", "zelk-theme", "system")


if __name__ == "__main__":
    unittest.main()
