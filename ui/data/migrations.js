// The schema migrations of jobs.db for a database outside the default data
// folder, and their runner. The host applies its own list (with the same
// statements in the same order) to the default folder's database; both keep
// the schema version in PRAGMA user_version, so a database copied between
// folders opens at its version and nothing is applied twice.
//
// The runner splits each text at every semicolon, so no statement may hold
// one inside a literal or a comment.

export const migrations = [
  {
    version: 1,
    description: "init",
    sql: `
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
      CREATE INDEX idx_documents_application ON documents(application_id)
    `,
  },
  {
    version: 2,
    description: "v2_status_description_cad",
    sql: `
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
      CREATE INDEX idx_applications_archived ON applications(archived_at)
    `,
  },
  {
    version: 3,
    description: "v3_job_type",
    sql: `
      ALTER TABLE applications ADD COLUMN job_type TEXT
        CHECK (job_type IS NULL OR job_type IN ('full_time','part_time','contract','internship'))
    `,
  },
  {
    version: 4,
    description: "v4_deleted_at",
    sql: `
      ALTER TABLE applications ADD COLUMN deleted_at TEXT;
      CREATE INDEX idx_applications_deleted ON applications(deleted_at)
    `,
  },
  {
    version: 5,
    description: "v5_address_locations",
    sql: `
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
      INSERT OR IGNORE INTO locations (name, color)
      SELECT DISTINCT location, 'slate' FROM applications
      WHERE location IS NOT NULL AND location <> '';
      INSERT OR IGNORE INTO application_locations (application_id, location_id)
      SELECT a.id, l.id FROM applications a
      JOIN locations l ON l.name = a.location COLLATE NOCASE
      WHERE a.location IS NOT NULL AND a.location <> ''
    `,
  },
  {
    version: 6,
    description: "v6_rejected_at",
    sql: `
      ALTER TABLE applications ADD COLUMN rejected_at TEXT NULL
    `,
  },
];

// A migration's statements: its text cut at every semicolon, each piece
// trimmed, empty pieces dropped.
export function splitMigrationStatements(sql) {
  return sql
    .split(";")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

// Applies, in ascending version order, every migration above the database's
// PRAGMA user_version, statement by statement, and records each one's
// version after it. `invoke(cmd, args)` reaches the SQL bridge and answers
// a Promise; `db` is the connection string already loaded. Every call waits
// for the one before, so the bridge runs them all on one connection: that
// is what makes switching foreign keys off hold for the whole run (the
// rebuild of `applications` must not cascade into its dependants).
// Answers the version the database is at afterwards; a failing statement
// rejects, and the migrations before it stay applied.
export function runMigrations(invoke, db, list = migrations) {
  const execute = (query) => invoke("plugin:sql|execute", { db, query, values: [] });
  const select = (query) => invoke("plugin:sql|select", { db, query, values: [] });
  const run = async () => {
    const [{ user_version: current }] = await select("PRAGMA user_version");
    const pending = list
      .filter((m) => m.version > current)
      .sort((a, b) => a.version - b.version);
    let version = current;
    await execute("PRAGMA foreign_keys = OFF");
    try {
      for (const migration of pending) {
        for (const statement of splitMigrationStatements(migration.sql)) {
          await execute(statement);
        }
        const violations = await select("PRAGMA foreign_key_check");
        if (violations.length > 0) {
          const [v] = violations;
          // A failure text, like the bridge's own rejections.
          throw (
            `migration ${migration.version} (${migration.description}) failed: foreign key check ` +
            `failed: row ${v.rowid} of ${v.table} refers to a missing row of ${v.parent}`
          );
        }
        await execute(`PRAGMA user_version = ${migration.version}`);
        version = migration.version;
      }
    } finally {
      await execute("PRAGMA foreign_keys = ON");
    }
    return version;
  };
  return run();
}
