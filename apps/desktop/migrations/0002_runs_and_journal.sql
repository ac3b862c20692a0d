-- Agent runs of a task and the task's journal (hook results, status changes).
CREATE TABLE run (
    id           TEXT PRIMARY KEY NOT NULL,
    task_id      TEXT REFERENCES task(id) ON DELETE CASCADE,
    attempt      INTEGER NOT NULL DEFAULT 1,
    status       TEXT NOT NULL DEFAULT 'running'
                 CHECK (status IN ('running', 'succeeded', 'failed', 'cancelled', 'timed_out')),
    exit_code    INTEGER,
    started_at   INTEGER NOT NULL,
    completed_at INTEGER
);
CREATE INDEX idx_run_task_id ON run(task_id);

CREATE TABLE journal_entry (
    id         TEXT PRIMARY KEY NOT NULL,
    task_id    TEXT NOT NULL REFERENCES task(id) ON DELETE CASCADE,
    run_id     TEXT REFERENCES run(id) ON DELETE SET NULL,
    kind       TEXT NOT NULL,
    seq        INTEGER NOT NULL,
    payload    TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
-- Not unique: concurrent writers may pick the same next seq.
CREATE INDEX idx_journal_entry_task_id_seq ON journal_entry(task_id, seq);
CREATE INDEX idx_journal_entry_run_id ON journal_entry(run_id);
CREATE INDEX idx_journal_entry_kind ON journal_entry(kind);
