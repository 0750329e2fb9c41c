
-- v2: add description column, update status enum, change default currency to CAD
CREATE TABLE applications_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company TEXT NOT NULL,
    role TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('wishlist','applied','initial_screening','assessment','in_interviews','rejected','accepted','ghosted')),
    location TEXT,
    source TEXT,
    url TEXT,
    description TEXT,
    salary_min INTEGER,
    salary_max INTEGER,
    salary_currency TEXT DEFAULT 'CAD',
    applied_date TEXT,
    position INTEGER NOT NULL DEFAULT 0,
    archived_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

INSERT INTO applications_new (id, company, role, status, location, source, url, description,
    salary_min, salary_max, salary_currency, applied_date, position, archived_at, created_at, updated_at)
SELECT id, company, role,
    CASE status
        WHEN 'phone' THEN 'initial_screening'
        WHEN 'onsite' THEN 'in_interviews'
        WHEN 'offer' THEN 'accepted'
        ELSE status
    END,
    location, source, url, NULL,
    salary_min, salary_max, salary_currency, applied_date, position, archived_at, created_at, updated_at
FROM applications;

DROP TABLE applications;

ALTER TABLE applications_new RENAME TO applications;

CREATE INDEX idx_applications_status ON applications(status, position);

CREATE INDEX idx_applications_archived ON applications(archived_at);
