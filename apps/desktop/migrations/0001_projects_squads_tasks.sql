-- Registered repositories, their squads and the squads' tasks.
CREATE TABLE project (
    id                        TEXT PRIMARY KEY NOT NULL,
    name                      TEXT NOT NULL,
    path                      TEXT NOT NULL UNIQUE,
    git_provider              TEXT,
    git_owner                 TEXT,
    git_repo                  TEXT,
    branch_protection_enabled INTEGER NOT NULL DEFAULT 0 CHECK (branch_protection_enabled IN (0, 1)),
    quick_mode_enabled        INTEGER NOT NULL DEFAULT 0 CHECK (quick_mode_enabled IN (0, 1)),
    created_at                INTEGER NOT NULL,
    updated_at                INTEGER NOT NULL
);

CREATE TABLE squad (
    id            TEXT PRIMARY KEY NOT NULL,
    project_id    TEXT NOT NULL REFERENCES project(id) ON DELETE CASCADE,
    name          TEXT NOT NULL,
    status        TEXT NOT NULL DEFAULT 'pending',
    source_branch TEXT NOT NULL,
    created_at    INTEGER NOT NULL,
    started_at    INTEGER,
    completed_at  INTEGER
);
CREATE INDEX idx_squad_project_id_created_at ON squad(project_id, created_at);

CREATE TABLE task (
    id              TEXT PRIMARY KEY NOT NULL,
    squad_id        TEXT NOT NULL REFERENCES squad(id) ON DELETE CASCADE,
    name            TEXT NOT NULL,
    prompt          TEXT NOT NULL,
    provider        TEXT NOT NULL,
    worktree_path   TEXT NOT NULL,
    worktree_branch TEXT NOT NULL,
    status          TEXT NOT NULL DEFAULT 'pending',
    position        INTEGER NOT NULL DEFAULT 0,
    kanban_column   TEXT NOT NULL DEFAULT 'pending'
                    CHECK (kanban_column IN ('pending', 'running', 'awaiting_review', 'done')),
    created_at      INTEGER NOT NULL,
    updated_at      INTEGER NOT NULL
);
CREATE INDEX idx_task_squad_id_position ON task(squad_id, position);
CREATE INDEX idx_task_kanban_column ON task(kanban_column);
