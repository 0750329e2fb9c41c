/*
 * Holds the SQL scripts of the database's six schema versions and lists them, with their version
 * numbers and names, for the SQL plugin. Version 1 creates applications, tags and their links,
 * notes and documents, with cascading deletes, and lets each application hold at most one resume
 * and one cover letter but any number of other documents. Version 2 maps old statuses onto the new
 * set: phone to initial_screening, onsite to in_interviews, offer to accepted, and the rest kept
 * as they are. Its CAD default applies only to rows added later, since every old row's currency is
 * copied. Later versions extend applications, and version 5 adds and fills the locations tables.
 */
#include "migrations.hpp"

namespace kelm::lib {

namespace {

// The user interface carries a copy of these statements for databases in a
// custom folder (ui/data/migrations.js): change both together, and keep
// every semicolon out of literals and comments, since that copy splits its
// texts at each one.

constexpr const char* v1_init = R"sql(
CREATE TABLE applications (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company TEXT NOT NULL,
    role TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('wishlist','applied','phone','onsite','offer','accepted','rejected')),
    location TEXT,
    source TEXT,
    url TEXT,
    salary_min INTEGER,
    salary_max INTEGER,
    salary_currency TEXT DEFAULT 'USD',
    applied_date TEXT,
    position INTEGER NOT NULL DEFAULT 0,
    archived_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

CREATE INDEX idx_applications_status ON applications(status, position);

CREATE INDEX idx_applications_archived ON applications(archived_at);

CREATE TABLE tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    color TEXT NOT NULL DEFAULT 'slate'
);

CREATE TABLE application_tags (
    application_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
    tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    PRIMARY KEY (application_id, tag_id)
);

CREATE TABLE notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    application_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

CREATE INDEX idx_notes_application ON notes(application_id, created_at DESC);

CREATE TABLE documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    application_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('resume','cover_letter','other')),
    original_filename TEXT NOT NULL,
    stored_path TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

CREATE UNIQUE INDEX uq_documents_one_per_kind ON documents(application_id, kind)
    WHERE kind IN ('resume','cover_letter');

CREATE INDEX idx_documents_application ON documents(application_id);
)sql";

// Rebuilds `applications` with foreign keys off, so that dropping the old
// table runs no cascade: notes, documents and tag links keep their rows and
// bind to the new table once it takes the old name.
constexpr const char* v2_status_description_cad = R"sql(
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
)sql";

// Existing rows get NULL, which the CHECK admits, so the column can be added to a table that
// already holds rows; any other value must be one of the four listed.
constexpr const char* v3_job_type = R"sql(
ALTER TABLE applications ADD COLUMN job_type TEXT
    CHECK (job_type IS NULL OR job_type IN ('full_time','part_time','contract','internship'));
)sql";

// Existing rows get NULL; the index covers lookups by that column.
constexpr const char* v4_deleted_at = R"sql(
ALTER TABLE applications ADD COLUMN deleted_at TEXT;

CREATE INDEX idx_applications_deleted ON applications(deleted_at);
)sql";

// Copies each distinct non-empty plain-text location into locations and links every application
// row to it, whatever its deleted_at or archived_at. Names are unique ignoring case, so "Toronto"
// and "toronto" keep only one row, the other insert being ignored, and the NOCASE join links both
// applications to that row. The old location column stays as it is. OR IGNORE and IF NOT EXISTS
// let the script meet tables or rows already present.
constexpr const char* v5_address_locations = R"sql(
ALTER TABLE applications ADD COLUMN address_used TEXT;

CREATE TABLE IF NOT EXISTS locations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    color TEXT NOT NULL DEFAULT 'slate'
);

CREATE TABLE IF NOT EXISTS application_locations (
    application_id INTEGER NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
    location_id INTEGER NOT NULL REFERENCES locations(id) ON DELETE CASCADE,
    PRIMARY KEY (application_id, location_id)
);

-- Migrate existing plain-text location values into the locations table
INSERT OR IGNORE INTO locations (name, color)
SELECT DISTINCT location, 'slate' FROM applications
WHERE location IS NOT NULL AND location <> '';

INSERT OR IGNORE INTO application_locations (application_id, location_id)
SELECT a.id, l.id FROM applications a
JOIN locations l ON l.name = a.location COLLATE NOCASE
WHERE a.location IS NOT NULL AND a.location <> '';
)sql";

// A nullable column, so every existing row starts with NULL.
constexpr const char* v6_rejected_at = R"sql(
ALTER TABLE applications ADD COLUMN rejected_at TEXT NULL;
)sql";

}  // namespace

// Versions run from 1 to 6 in order, and a new list is built on each call. A new script goes at
// the end with the next number, and each script must fit the schema the one before it leaves.
std::vector<sql::Migration> migrations() {
    return {
        {1, "init", v1_init},
        {2, "v2_status_description_cad", v2_status_description_cad},
        {3, "v3_job_type", v3_job_type},
        {4, "v4_deleted_at", v4_deleted_at},
        {5, "v5_address_locations", v5_address_locations},
        {6, "v6_rejected_at", v6_rejected_at},
    };
}

}  // namespace kelm::lib
