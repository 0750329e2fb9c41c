// The web UI's copy of the migrations and its runner, against the real
// bridge in kelm-headless. The copy is the module the build generated from
// src/lib/migrations (KELM_MIGRATION_LIST names it).

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterEach, beforeEach, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

import { runMigrations, splitMigrationStatements } from "../../ui/data/migrations.js";
import { Home } from "./headless_client.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const bookkeeping = "_kelm_migrations";
assert.ok(process.env.KELM_MIGRATION_LIST, "KELM_MIGRATION_LIST names the generated migration list");
const { migrations } = await import(pathToFileURL(process.env.KELM_MIGRATION_LIST));

let home;
let open = [];
beforeEach(() => {
  home = new Home();
});
afterEach(async () => {
  for (const h of open) await h.close();
  open = [];
  home.remove();
});

function start() {
  const h = home.start();
  open.push(h);
  return h;
}

// A database in a custom folder, loaded; its connection string.
async function loadCustom(h, folder = join(home.root, "custom")) {
  mkdirSync(folder, { recursive: true });
  const db = `sqlite:${join(folder, "jobs.db")}`;
  assert.equal(await h.invoke("plugin:sql|load", { db }), db);
  return db;
}

const select = (h, db, query, values = []) => h.invoke("plugin:sql|select", { db, query, values });
const execute = (h, db, query, values = []) => h.invoke("plugin:sql|execute", { db, query, values });
const userVersion = async (h, db) => (await select(h, db, "PRAGMA user_version"))[0].user_version;

// The schema as sqlite_master holds it, without the host runner's
// bookkeeping table: the statements' own text, since both runners execute
// the same bytes.
const schemaOf = (h, db) =>
  select(h, db, "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE tbl_name <> ? ORDER BY type, name", [
    bookkeeping,
  ]);

async function tables(h, db) {
  const rows = await select(h, db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  return rows.map((r) => r.name);
}

// The one source: version, description and bytes of each file.
function sourceMigrations() {
  const folder = join(root, "src", "lib", "migrations");
  return readdirSync(folder)
    .filter((name) => name.endsWith(".sql"))
    .map((name) => {
      const [, version, description] = name.match(/^(\d+)_(\w+)\.sql$/);
      return { version: Number(version), description, sql: readFileSync(join(folder, name), "utf8") };
    })
    .sort((a, b) => a.version - b.version);
}

const sha384 = (text) => createHash("sha384").update(text, "utf8").digest("hex");

test("the copy holds the source files' bytes, cut into each version's statements", () => {
  assert.deepEqual(migrations, sourceMigrations());
  assert.deepEqual(
    migrations.map((m) => splitMigrationStatements(m.sql).length),
    [10, 6, 1, 2, 5, 1],
  );
});

test("statements are cut at every semicolon, trimmed, empty pieces dropped", () => {
  const cases = [
    ["A; B", ["A", "B"]],
    ["  A  ;\n\n;  B\n", ["A", "B"]],
    [";;", []],
    ["A", ["A"]],
    ["X 'a;b'", ["X 'a", "b'"]],
  ];
  for (const [sql, pieces] of cases) assert.deepEqual(splitMigrationStatements(sql), pieces, sql);
});

test("both runners build the same schema from fresh databases; the host records the copy's checksums", async () => {
  const h = start();
  await h.invoke("plugin:sql|load", { db: "sqlite:jobs.db" });
  const custom = await loadCustom(h);
  assert.equal(await runMigrations(h.invoke, custom, migrations), 6);

  assert.equal(await userVersion(h, custom), 6);
  assert.equal(await userVersion(h, "sqlite:jobs.db"), 6);
  assert.deepEqual(await schemaOf(h, custom), await schemaOf(h, "sqlite:jobs.db"));
  assert.deepEqual(await tables(h, custom), [
    "application_locations",
    "application_tags",
    "applications",
    "documents",
    "locations",
    "notes",
    "sqlite_sequence",
    "tags",
  ]);
  assert.deepEqual(
    await select(
      h,
      "sqlite:jobs.db",
      `SELECT version, description, success, lower(hex(checksum)) AS checksum FROM ${bookkeeping} ORDER BY version`,
    ),
    migrations.map((m) => ({ version: m.version, description: m.description, success: 1, checksum: sha384(m.sql) })),
  );
  assert.deepEqual(await select(h, custom, "PRAGMA foreign_keys"), [{ foreign_keys: 1 }]);
  // A second run applies nothing.
  assert.equal(await runMigrations(h.invoke, custom, migrations), 6);
});

test("a database carried between folders opens at its version and keeps its rows", async () => {
  // Migrated by the host in the default folder, then copied to a custom one.
  let h = start();
  await h.invoke("plugin:sql|load", { db: "sqlite:jobs.db" });
  await execute(h, "sqlite:jobs.db", "INSERT INTO applications (company, role, status) VALUES ('A', 'R', 'applied')");
  await h.close();
  open = [];
  const custom = join(home.root, "custom");
  mkdirSync(custom, { recursive: true });
  copyFileSync(join(home.defaultDir, "jobs.db"), join(custom, "jobs.db"));

  h = start();
  const db = await loadCustom(h, custom);
  const sent = [];
  const spy = (cmd, args) => (sent.push(args.query), h.invoke(cmd, args));
  assert.equal(await runMigrations(spy, db, migrations), 6);
  assert.deepEqual(sent, ["PRAGMA user_version", "PRAGMA foreign_keys = OFF", "PRAGMA foreign_keys = ON"]);
  assert.deepEqual(await select(h, db, "SELECT id, company FROM applications"), [{ id: 1, company: "A" }]);

  // Migrated by the copy in a custom folder, then carried into the default one.
  const other = join(home.root, "other");
  const otherDb = await loadCustom(h, other);
  await runMigrations(h.invoke, otherDb, migrations);
  await execute(h, otherDb, "INSERT INTO tags (name) VALUES ('kept')");
  await h.close();
  open = [];
  copyFileSync(join(other, "jobs.db"), join(home.defaultDir, "jobs.db"));

  h = start();
  assert.equal(await h.invoke("plugin:sql|load", { db: "sqlite:jobs.db" }), "sqlite:jobs.db");
  assert.equal(await userVersion(h, "sqlite:jobs.db"), 6);
  assert.ok(!(await tables(h, "sqlite:jobs.db")).includes(bookkeeping), "nothing was applied");
  assert.deepEqual(await select(h, "sqlite:jobs.db", "SELECT name FROM tags"), [{ name: "kept" }]);
});

test("rows of version 1 survive the rebuild of version 2 with their ids and links", async () => {
  const h = start();
  const db = await loadCustom(h);
  assert.equal(await runMigrations(h.invoke, db, migrations.slice(0, 1)), 1);
  const fixture = [
    "INSERT INTO applications (id, company, role, status) VALUES (1, 'A', 'R', 'phone'), (2, 'B', 'R', 'onsite'), (3, 'C', 'R', 'offer'), (4, 'D', 'R', 'rejected')",
    "INSERT INTO tags (id, name) VALUES (7, 'remote-first')",
    "INSERT INTO application_tags (application_id, tag_id) VALUES (1, 7), (3, 7)",
    "INSERT INTO notes (id, application_id, body) VALUES (11, 1, 'called'), (12, 3, 'offer letter')",
    "INSERT INTO documents (id, application_id, kind, original_filename, stored_path, size_bytes) VALUES (21, 1, 'resume', 'cv.pdf', '1/x_cv.pdf', 10), (22, 2, 'other', 'a.txt', '2/y_a.txt', 3)",
  ];
  for (const statement of fixture) await execute(h, db, statement);

  assert.equal(await runMigrations(h.invoke, db, migrations), 6);
  assert.deepEqual(await select(h, db, "SELECT id, status, salary_currency, description FROM applications ORDER BY id"), [
    { id: 1, status: "initial_screening", salary_currency: "USD", description: null },
    { id: 2, status: "in_interviews", salary_currency: "USD", description: null },
    { id: 3, status: "accepted", salary_currency: "USD", description: null },
    { id: 4, status: "rejected", salary_currency: "USD", description: null },
  ]);
  assert.deepEqual(await select(h, db, "SELECT application_id, tag_id FROM application_tags ORDER BY 1"), [
    { application_id: 1, tag_id: 7 },
    { application_id: 3, tag_id: 7 },
  ]);
  assert.deepEqual(await select(h, db, "SELECT id, application_id FROM notes ORDER BY id"), [
    { id: 11, application_id: 1 },
    { id: 12, application_id: 3 },
  ]);
  assert.deepEqual(await select(h, db, "SELECT id, application_id, kind FROM documents ORDER BY id"), [
    { id: 21, application_id: 1, kind: "resume" },
    { id: 22, application_id: 2, kind: "other" },
  ]);

  // New rows take the new default currency and never reuse an id, and the
  // links bind to the rebuilt table: deleting an application cascades.
  await execute(h, db, "INSERT INTO applications (company, role, status) VALUES ('E', 'R', 'wishlist')");
  assert.deepEqual(await select(h, db, "SELECT id, salary_currency FROM applications WHERE company = 'E'"), [
    { id: 5, salary_currency: "CAD" },
  ]);
  await execute(h, db, "DELETE FROM applications WHERE id = 1");
  assert.deepEqual(await select(h, db, "SELECT count(*) AS n FROM notes WHERE application_id = 1"), [{ n: 0 }]);
  assert.deepEqual(await select(h, db, "SELECT count(*) AS n FROM application_tags"), [{ n: 1 }]);
});

test("legacy location texts become one location per name, letter case ignored", async () => {
  const h = start();
  const db = await loadCustom(h);
  await runMigrations(h.invoke, db, migrations.slice(0, 4));
  await execute(
    h,
    db,
    "INSERT INTO applications (id, company, role, status, location) VALUES (1, 'A', 'R', 'applied', 'Remote'), (2, 'B', 'R', 'applied', 'remote'), (3, 'C', 'R', 'applied', ''), (4, 'D', 'R', 'applied', NULL)",
  );
  await runMigrations(h.invoke, db, migrations);
  const locations = await select(h, db, "SELECT id, lower(name) AS name, color FROM locations");
  assert.deepEqual(locations, [{ id: 1, name: "remote", color: "slate" }]);
  assert.deepEqual(await select(h, db, "SELECT application_id, location_id FROM application_locations ORDER BY 1"), [
    { application_id: 1, location_id: 1 },
    { application_id: 2, location_id: 1 },
  ]);
  assert.deepEqual(await select(h, db, "SELECT location FROM applications ORDER BY id"), [
    { location: "Remote" },
    { location: "remote" },
    { location: "" },
    { location: null },
  ]);
});

test("a failing statement stops the run at the last good version, foreign keys on again", async () => {
  const h = start();
  const db = await loadCustom(h);
  const broken = [
    ...migrations,
    { version: 7, description: "broken", sql: "CREATE TABLE t7 (x); INSERT INTO nowhere VALUES (1); CREATE TABLE t8 (x)" },
  ];
  await assert.rejects(runMigrations(h.invoke, db, broken), (e) => e === "no such table: nowhere");
  assert.equal(await userVersion(h, db), 6);
  assert.deepEqual(await select(h, db, "PRAGMA foreign_keys"), [{ foreign_keys: 1 }]);
  const names = await tables(h, db);
  // No transaction: what ran before the failing statement stays.
  assert.ok(names.includes("t7") && !names.includes("t8"), names.join());
});

test("a foreign key left dangling fails its migration unrecorded", async () => {
  const h = start();
  const db = await loadCustom(h);
  await runMigrations(h.invoke, db, migrations);
  const dangling = [
    ...migrations,
    { version: 7, description: "dangling", sql: "INSERT INTO notes (application_id, body) VALUES (99, 'orphan')" },
  ];
  await assert.rejects(runMigrations(h.invoke, db, dangling), /^migration 7 \(dangling\) failed: foreign key check failed: row 1 of notes refers to a missing row of applications$/);
  assert.equal(await userVersion(h, db), 6);
  assert.deepEqual(await select(h, db, "PRAGMA foreign_keys"), [{ foreign_keys: 1 }]);
});

test("calls awaited one after another share one connection", async () => {
  const h = start();
  const db = await loadCustom(h);
  await execute(h, db, "CREATE TEMP TABLE scratch (x)");
  for (let i = 0; i < 5; ++i) await execute(h, db, "INSERT INTO scratch VALUES (?)", [i]);
  assert.deepEqual(await select(h, db, "SELECT count(*) AS n FROM scratch"), [{ n: 5 }]);
});
