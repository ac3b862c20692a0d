-- One row per agent run's cost report.
CREATE TABLE cost_record (
    id                 TEXT PRIMARY KEY NOT NULL,
    task_id            TEXT REFERENCES task(id) ON DELETE SET NULL,
    run_id             TEXT REFERENCES run(id) ON DELETE SET NULL,
    provider           TEXT NOT NULL,
    model              TEXT,
    tokens_in          INTEGER,
    tokens_out         INTEGER,
    tokens_cached_read INTEGER,
    tokens_reasoning   INTEGER,
    duration_ms        INTEGER NOT NULL,
    retries            INTEGER NOT NULL DEFAULT 0,
    outcome            TEXT NOT NULL,
    cost_usd_cents     INTEGER,
    recorded_at        INTEGER NOT NULL
);
CREATE INDEX idx_cost_record_recorded_at ON cost_record(recorded_at);
CREATE INDEX idx_cost_record_task_id ON cost_record(task_id);
CREATE INDEX idx_cost_record_provider ON cost_record(provider);
