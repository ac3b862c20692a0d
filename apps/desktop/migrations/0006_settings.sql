-- Key/value settings; every value is JSON text.
CREATE TABLE settings (
    key        TEXT PRIMARY KEY NOT NULL,
    value      TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);

INSERT INTO settings (key, value, updated_at) VALUES
    ('theme',                  '"system"',  CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)),
    ('lang',                   '"en"',      CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)),
    ('quick_mode_default',     'false',     CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)),
    ('telemetry_opt_in',       'false',     CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)),
    ('mcp_server_state',       '"stopped"', CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)),
    ('last_active_project_id', 'null',      CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER))
ON CONFLICT(key) DO NOTHING;
