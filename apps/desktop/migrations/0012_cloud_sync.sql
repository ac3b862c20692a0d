-- Cloud sync: per-row dirty flags, the pull cursor per project and table, and the
-- outbox of pushes still to deliver.
ALTER TABLE squad ADD COLUMN dirty INTEGER NOT NULL DEFAULT 0;
ALTER TABLE task ADD COLUMN dirty INTEGER NOT NULL DEFAULT 0;
ALTER TABLE run ADD COLUMN dirty INTEGER NOT NULL DEFAULT 0;
ALTER TABLE journal_entry ADD COLUMN dirty INTEGER NOT NULL DEFAULT 0;
ALTER TABLE decision ADD COLUMN dirty INTEGER NOT NULL DEFAULT 0;
ALTER TABLE cost_record ADD COLUMN dirty INTEGER NOT NULL DEFAULT 0;
ALTER TABLE task_template ADD COLUMN dirty INTEGER NOT NULL DEFAULT 0;

CREATE INDEX idx_squad_dirty ON squad(project_id) WHERE dirty = 1;
CREATE INDEX idx_task_dirty ON task(squad_id) WHERE dirty = 1;
CREATE INDEX idx_run_dirty ON run(task_id) WHERE dirty = 1;
CREATE INDEX idx_journal_entry_dirty ON journal_entry(task_id) WHERE dirty = 1;
CREATE INDEX idx_decision_dirty ON decision(project_id) WHERE dirty = 1;
CREATE INDEX idx_cost_record_dirty ON cost_record(task_id) WHERE dirty = 1;
CREATE INDEX idx_task_template_dirty ON task_template(project_id) WHERE dirty = 1;

-- project_id carries no foreign key: deleting a project leaves its sync rows.
CREATE TABLE sync_cursor (
    project_id        TEXT NOT NULL,
    table_name        TEXT NOT NULL,
    cursor_b64        TEXT,
    last_synced_at_ms INTEGER,
    PRIMARY KEY (project_id, table_name)
);
CREATE INDEX idx_sync_cursor_project_id ON sync_cursor(project_id);

CREATE TABLE sync_outbox (
    id                 TEXT PRIMARY KEY NOT NULL,
    idempotency_key    TEXT NOT NULL UNIQUE,
    project_id         TEXT NOT NULL,
    payload_json       TEXT NOT NULL,
    status             TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'sent', 'failed')),
    enqueued_at_ms     INTEGER NOT NULL,
    last_attempt_at_ms INTEGER,
    attempts           INTEGER NOT NULL DEFAULT 0,
    error_message      TEXT
);
CREATE INDEX idx_sync_outbox_pending ON sync_outbox(enqueued_at_ms) WHERE status = 'pending';
CREATE INDEX idx_sync_outbox_status_age ON sync_outbox(status, enqueued_at_ms);
