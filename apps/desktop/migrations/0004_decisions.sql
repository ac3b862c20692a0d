-- Decisions logged by agents and by task disposition, with an optional embedding
-- (384 little-endian float32 values) for semantic search.
CREATE TABLE decision (
    id               TEXT PRIMARY KEY NOT NULL,
    task_id          TEXT REFERENCES task(id) ON DELETE SET NULL,
    project_id       TEXT NOT NULL REFERENCES project(id) ON DELETE CASCADE,
    kind             TEXT NOT NULL,
    summary          TEXT NOT NULL,
    rationale        TEXT,
    files_referenced TEXT,
    embedding        BLOB,
    created_at       INTEGER NOT NULL
);
CREATE INDEX idx_decision_project_id_created_at ON decision(project_id, created_at);
CREATE INDEX idx_decision_task_id ON decision(task_id);

-- One row per optional SQLite extension; installed_at is NULL when loading it failed.
-- The vector table decision_vec exists only where vec0 was set up by other means.
CREATE TABLE _meta_extensions (
    name         TEXT PRIMARY KEY NOT NULL,
    installed_at INTEGER,
    detail       TEXT
);
