// The runner of the schema migrations for a database outside the default
// data folder. The host applies the same list (generated, like the page's,
// from the files of src/lib/migrations) to the default folder's database;
// both keep the schema version in PRAGMA user_version, so a database copied
// between folders opens at its version and nothing is applied twice.
//
// The runner splits each text at every semicolon, so no statement may hold
// one inside a literal or a comment (the generator refuses such a file).

// A migration's statements: its text cut at every semicolon, each piece
// trimmed, empty pieces dropped.
export function splitMigrationStatements(sql) {
  return sql
    .split(";")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

// Applies, in ascending version order, every migration of `list` (the
// generated one: {version, description, sql} each) above the database's
// PRAGMA user_version, statement by statement, and records each one's
// version after it. `invoke(cmd, args)` reaches the SQL bridge and answers
// a Promise; `db` is the connection string already loaded. Every call waits
// for the one before, so the bridge runs them all on one connection: that
// is what makes switching foreign keys off hold for the whole run (the
// rebuild of `applications` must not cascade into its dependants).
// Answers the version the database is at afterwards; a failing statement
// rejects, and the migrations before it stay applied.
export function runMigrations(invoke, db, list) {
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
