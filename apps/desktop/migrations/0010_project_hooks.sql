-- Post-completion hook recipes of a project, a JSON array.
ALTER TABLE project ADD COLUMN hooks_json TEXT NOT NULL DEFAULT '[]';
