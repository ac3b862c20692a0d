-- Reusable task prompts of a project.
CREATE TABLE task_template (
    id          TEXT PRIMARY KEY NOT NULL,
    project_id  TEXT NOT NULL REFERENCES project(id) ON DELETE CASCADE,
    name        TEXT NOT NULL,
    description TEXT,
    prompt      TEXT NOT NULL,
    provider    TEXT,
    hooks_json  TEXT NOT NULL DEFAULT '[]',
    created_at  INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL
);
CREATE UNIQUE INDEX idx_task_template_project_id_name ON task_template(project_id, name);
