-- Per-provider record of the user's own API key: its validation state and the
-- outcome of the last probe. The key itself lives in the system keyring, never here.
CREATE TABLE provider_config (
    provider           TEXT PRIMARY KEY NOT NULL
                       CHECK (provider IN ('claude_code', 'codex_cli', 'cursor_cli', 'aider',
                                           'cline', 'open_code', 'ollama')),
    validation_status  TEXT NOT NULL DEFAULT 'untested'
                       CHECK (validation_status IN ('untested', 'validating', 'valid', 'invalid', 'missing')),
    validation_message TEXT,
    last_tested_at     INTEGER,
    cli_path           TEXT,
    model_default      TEXT,
    created_at         INTEGER NOT NULL,
    updated_at         INTEGER NOT NULL
);
