-- Paths (or glob patterns) a task declared it will touch.
CREATE TABLE declared_resource (
    id          TEXT PRIMARY KEY NOT NULL,
    task_id     TEXT NOT NULL REFERENCES task(id) ON DELETE CASCADE,
    path        TEXT NOT NULL,
    intent      TEXT NOT NULL CHECK (intent IN ('read', 'write', 'read_write', 'exclusive')),
    glob        INTEGER NOT NULL DEFAULT 0 CHECK (glob IN (0, 1)),
    exclusive   INTEGER NOT NULL DEFAULT 0 CHECK (exclusive IN (0, 1)),
    declared_at INTEGER NOT NULL
);
CREATE INDEX idx_declared_resource_task_id ON declared_resource(task_id);
