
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
