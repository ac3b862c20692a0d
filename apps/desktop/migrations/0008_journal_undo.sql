-- Earlier contents of files that quick mode wrote, restorable until the window closes.
CREATE TABLE journal_undo (
    id                     TEXT PRIMARY KEY NOT NULL,
    task_id                TEXT NOT NULL REFERENCES task(id) ON DELETE CASCADE,
    file_path              TEXT NOT NULL,
    original_content       TEXT NOT NULL,
    undo_window_expires_at INTEGER NOT NULL,
    created_at             INTEGER NOT NULL
);
CREATE INDEX idx_journal_undo_expires_at ON journal_undo(undo_window_expires_at);
CREATE INDEX idx_journal_undo_task_id ON journal_undo(task_id);
