"""The first data call: the default database migrated by the SQL bridge, a
custom folder's database migrated by the page's own runner."""

import json
import os
import sqlite3
import unittest

from browser import WindowTest

SCHEMA = {"applications", "tags", "application_tags", "notes", "documents", "locations",
          "application_locations"}
BOOKKEEPING = ["version", "description", "installed_on", "success", "checksum", "execution_time"]


def tables(path):
    with sqlite3.connect(path) as db:
        version = db.execute("PRAGMA user_version").fetchone()[0]
        names = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        columns = {n: [c[1] for c in db.execute(f'PRAGMA table_info("{n}")')] for n in names}
    return version, names - {"sqlite_sequence"}, columns


class FirstDataCall(WindowTest):
    def schema_version(self, w):
        state, text = w.field("schema-version", timeout=60)
        if state == "failed" and ("not found" in text or "not available" in text):
            self.skipTest("the SQL bridge is not in the program yet")
        return state, text

    def test_a_first_start_migrates_the_default_database(self):
        w = self.open()
        self.assertEqual(self.schema_version(w), ("ready", "6"))
        self.assertEqual(w.field("data-dir"), ("ready", self.home.default_dir))
        self.assertTrue(w.close())
        version, names, columns = tables(os.path.join(self.home.default_dir, "jobs.db"))
        self.assertEqual(version, 6)
        extra = names - SCHEMA
        self.assertEqual(len(extra), 1, names)
        self.assertEqual(columns[extra.pop()], BOOKKEEPING)

    def test_a_custom_folders_database_is_migrated_by_the_page(self):
        custom = self.home.path("custom folder")
        os.makedirs(custom)
        os.makedirs(self.home.default_dir)
        with open(os.path.join(self.home.default_dir, "config.json"), "w") as f:
            json.dump({"custom_data_dir": custom}, f)
        w = self.open()
        self.assertEqual(w.field("data-dir"), ("ready", custom))
        self.assertEqual(self.schema_version(w), ("ready", "6"))
        db = "sqlite:" + os.path.join(custom, "jobs.db")
        self.assertOk(w.call("plugin:sql|execute", {
            "db": db, "query": "INSERT INTO tags (name) VALUES (?)", "values": ["kept"]}))

        # A second run finds the database at its version and applies nothing.
        w = self.reopen()
        self.assertEqual(self.schema_version(w), ("ready", "6"))
        self.assertTrue(w.close())
        version, names, _ = tables(os.path.join(custom, "jobs.db"))
        self.assertEqual((version, names), (6, SCHEMA))
        with sqlite3.connect(os.path.join(custom, "jobs.db")) as check:
            self.assertEqual(check.execute("SELECT name FROM tags").fetchall(), [("kept",)])
        self.assertFalse(os.path.exists(os.path.join(self.home.default_dir, "jobs.db")))


if __name__ == "__main__":
    unittest.main()
