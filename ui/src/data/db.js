// The database connection, opened on the first data call: the host names
// the database (`get_db_info`), the SQL bridge loads it, and a database
// outside the default data folder is migrated here with the UI's own copy of
// the migrations (the bridge migrates the default one itself). Every
// statement waits for that load; a failed load stays failed.
import { invoke } from "../ipc.js";
import { runMigrations } from "../../data/migrations.js";
// Generated from src/lib/migrations when the program is built; the bundler
// maps this name to the generated module.
import { migrations } from "migration-list";

let databaseLoad = null;

async function loadDatabase() {
  const info = await invoke("get_db_info", {});
  const db = await invoke("plugin:sql|load", { db: info.connection_string });
  if (info.needs_js_migrations) await runMigrations(invoke, db, migrations);
  return db;
}

function database() {
  databaseLoad ??= loadDatabase();
  return databaseLoad;
}

export async function select(query, values = []) {
  const db = await database();
  return invoke("plugin:sql|select", { db, query, values });
}
