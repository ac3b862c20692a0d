-- Analytics events waiting to be sent. Rows stay until sent (sent_at set); the
-- queue's cap counts unsent rows and drops the oldest first.
CREATE TABLE posthog_queue (
    id              INTEGER PRIMARY KEY AUTOINCREMENT,
    event           TEXT NOT NULL,
    properties_json TEXT NOT NULL DEFAULT '{}',
    created_at      INTEGER NOT NULL,
    sent_at         INTEGER,
    attempts        INTEGER NOT NULL DEFAULT 0,
    last_error      TEXT
);
CREATE INDEX idx_posthog_queue_unsent ON posthog_queue(id) WHERE sent_at IS NULL;
