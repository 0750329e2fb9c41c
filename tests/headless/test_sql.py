"""The SQL bridge as the page meets it: loading, statements, values, the
host's migrations on the default database, and the failures."""

import json
import os
import sqlite3
import subprocess
import unittest

from harness import HEADLESS_COMMAND, SessionTest, program_path, raw_value

PLATFORMS = ("linux", "windows")

DEFAULT = "sqlite:jobs.db"
BOOKKEEPING = "_kelm_migrations"
FINAL_TABLES = ["application_locations", "application_tags", "applications", "documents",
                "locations", "notes", "tags"]


def load(db=DEFAULT):
    return {"cmd": "plugin:sql|load", "args": {"db": db}}


def select(query, values=None, db=DEFAULT):
    args = {"db": db, "query": query}
    if values is not None:
        args["values"] = values
    return {"cmd": "plugin:sql|select", "args": args}


def execute(query, values=None, db=DEFAULT):
    request = select(query, values, db)
    request["cmd"] = "plugin:sql|execute"
    return request


class Conversation:
    """One kelm-headless process that answers each call before the next is
    sent, as a page awaiting every call would see it."""

    def __init__(self, session):
        self.proc = subprocess.Popen(HEADLESS_COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=session.env())
        self.next_id = 0

    def send(self, request):
        self.next_id += 1
        self.proc.stdin.write(json.dumps(dict(request, id=self.next_id)) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        answer = json.loads(line)
        assert answer["id"] == self.next_id, answer
        return answer | {"raw": line.rstrip("\n")}

    def close(self):
        self.proc.communicate(timeout=60)
        return self.proc.returncode


class BridgeTest(SessionTest):
    def run_ok(self, requests):
        """Runs the requests in one process; each answer must be a success."""
        answers, proc = self.s.run(requests)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for i in range(len(requests)):
            self.assertOk(answers[i])
        return answers

    def in_order(self, requests, first=None):
        """Sends the requests one after another in one process, after
        loading the default database; their answers in order."""
        talk = Conversation(self.s)
        self.addCleanup(talk.close)
        self.assertOk(talk.send(first or load()))
        return [talk.send(r) for r in requests]

    def db_file(self):
        return os.path.join(self.s.default_folder, "jobs.db")


class DefaultDatabase(BridgeTest):
    def test_a_new_default_database_reaches_the_final_schema(self):
        answers = self.run_ok([
            load(),
            select("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                   "AND name <> ? ORDER BY name", [BOOKKEEPING]),
            select("PRAGMA user_version"),
            select(f"SELECT version, description, success, length(checksum) AS digest, "
                   f"execution_time >= 0 AS timed FROM {BOOKKEEPING} ORDER BY version"),
            select("PRAGMA foreign_keys"),
        ])
        self.assertEqual(answers[0]["value"], DEFAULT)
        self.assertEqual([r["name"] for r in answers[1]["value"]], FINAL_TABLES)
        self.assertEqual(answers[2]["value"], [{"user_version": 6}])
        names = ["init", "v2_status_description_cad", "v3_job_type", "v4_deleted_at",
                 "v5_address_locations", "v6_rejected_at"]
        self.assertEqual(answers[3]["value"],
                         [{"version": i + 1, "description": n, "success": 1, "digest": 48, "timed": 1}
                          for i, n in enumerate(names)])
        self.assertEqual(answers[4]["value"], [{"foreign_keys": 1}])

    def test_the_list_runs_once_per_process(self):
        # Had the second load run the list again, "init" would fail on the
        # tables that are there.
        answers = self.in_order([execute("PRAGMA user_version = 0"), load(),
                                 select("PRAGMA user_version")])
        self.assertOk(answers[1])
        self.assertEqual(answers[2]["value"], [{"user_version": 0}])

    def test_a_full_path_to_the_default_database_is_not_migrated(self):
        os.makedirs(self.s.default_folder)
        full = "sqlite:" + program_path(self.db_file())
        answers = self.run_ok([load(full), select("PRAGMA user_version", db=full)])
        self.assertEqual(answers[1]["value"], [{"user_version": 0}])

    def test_a_failing_migration_fails_the_load_and_applies_nothing(self):
        os.makedirs(self.s.default_folder)
        with sqlite3.connect(self.db_file()) as con:
            con.execute("CREATE TABLE applications (x)")
            con.execute("INSERT INTO applications VALUES (1)")
        answers, _ = self.s.run([load(), select("SELECT 1")])
        self.assertFails(answers[0], "migration 1 (init) failed: table applications already exists")
        self.assertFails(answers[1], "database sqlite:jobs.db is not loaded")
        with sqlite3.connect(self.db_file()) as con:
            self.assertEqual(con.execute("PRAGMA user_version").fetchone(), (0,))
            tables = [r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
            self.assertEqual(tables, ["applications"])
            self.assertEqual(con.execute("SELECT x FROM applications").fetchall(), [(1,)])

    def test_documents_allow_one_resume_and_cover_letter_and_any_other_files(self):
        doc = ("INSERT INTO documents (application_id, kind, original_filename, stored_path, size_bytes) "
               "VALUES (1, ?, 'f', '1/f', 1)")
        unique = "UNIQUE constraint failed: documents.application_id, documents.kind"
        answers = self.in_order([
            execute("INSERT INTO applications (company, role, status) VALUES ('A', 'R', 'applied')"),
            execute(doc, ["resume"]), execute(doc, ["cover_letter"]),
            execute(doc, ["other"]), execute(doc, ["other"]),
            execute(doc, ["resume"]), execute(doc, ["cover_letter"]),
        ])
        for answer in answers[:5]:
            self.assertOk(answer)
        self.assertFails(answers[5], unique)
        self.assertFails(answers[6], unique)

    def test_statuses_and_job_types_outside_their_lists_are_refused(self):
        insert = "INSERT INTO applications (company, role, status, job_type) VALUES ('A', 'R', ?, ?)"
        answers, _ = self.s.run([load(), execute(insert, ["phone", None]),
                                 execute(insert, ["ghosted", "freelance"]),
                                 execute(insert, ["ghosted", "contract"])])
        self.assertTrue(answers[1]["error"].startswith("CHECK constraint failed"), answers[1])
        self.assertTrue(answers[2]["error"].startswith("CHECK constraint failed"), answers[2])
        self.assertOk(answers[3])


class Loading(BridgeTest):
    def test_where_connection_strings_lead(self):
        elsewhere = os.path.join(self.s.root, "elsewhere")
        os.makedirs(elsewhere)
        absolute = os.path.join(elsewhere, "x.db")
        self.run_ok([load("sqlite:other.db"), load("sqlite:" + program_path(absolute))])
        self.assertTrue(os.path.isfile(os.path.join(self.s.default_folder, "other.db")))
        self.assertTrue(os.path.isfile(absolute))

    def test_no_missing_folder_but_the_default_one_is_created(self):
        missing = os.path.join(self.s.root, "missing")
        for db in ["sqlite:sub/x.db", "sqlite:" + program_path(os.path.join(missing, "x.db"))]:
            with self.subTest(db=db):
                self.assertFails(self.s.call("plugin:sql|load", {"db": db}), "unable to open database file")
        self.assertFalse(os.path.exists(os.path.join(self.s.default_folder, "sub")))
        self.assertFalse(os.path.exists(missing))

    def test_bad_connection_strings(self):
        not_a_db = os.path.join(self.s.root, "text.db")
        with open(not_a_db, "w") as f:
            f.write("this is no database, but it is long enough to hold a header. " * 4)
        cases = [
            ("postgres://x", 'unsupported connection string postgres://x: it must begin with "sqlite:"'),
            ("sqlite:", "connection string sqlite: names no database file"),
            ("sqlite:" + program_path(not_a_db), "file is not a database"),
            ("sqlite:" + program_path(self.s.root), "unable to open database file"),
        ]
        for db, text in cases:
            with self.subTest(db=db):
                self.assertFails(self.s.call("plugin:sql|load", {"db": db}), text)

    def test_argument_failures(self):
        cases = [
            ("load", {}, "invalid args `db` for command `load`: command load missing required key db"),
            ("load", {"db": 5}, "invalid args `db` for command `load`: invalid type: integer `5`, expected a string"),
            ("select", {"db": DEFAULT}, "invalid args `query` for command `select`: command select missing required key query"),
            ("execute", {"db": DEFAULT, "query": "SELECT 1", "values": {"a": 1}},
             "invalid args `values` for command `execute`: invalid type: map, expected a sequence"),
            ("close", {"db": 1}, "invalid args `db` for command `close`: invalid type: integer `1`, expected a string"),
        ]
        for command, args, text in cases:
            with self.subTest(command=command, args=args):
                self.assertFails(self.s.call("plugin:sql|" + command, args), text)

    def test_a_page_from_elsewhere_is_refused(self):
        self.assertFails(self.s.call("plugin:sql|load", {"db": DEFAULT}, origin="remote"),
                         "Command plugin:sql|load not allowed by ACL")
        self.assertFalse(os.path.exists(self.db_file()))

    def test_closing(self):
        close_one = {"cmd": "plugin:sql|close", "args": {"db": DEFAULT}}
        close_all = {"cmd": "plugin:sql|close", "args": {}}
        answers = self.in_order([close_one, select("SELECT 1 AS one"), load(), select("SELECT 1 AS one"),
                                 close_all, select("SELECT 1 AS one")])
        self.assertOk(answers[0], True)
        self.assertFails(answers[1], "database sqlite:jobs.db is not loaded")
        self.assertOk(answers[3], [{"one": 1}])
        self.assertOk(answers[4], True)
        self.assertFails(answers[5], "database sqlite:jobs.db is not loaded")


class Statements(BridgeTest):
    def test_values_are_bound_by_their_json_kind(self):
        cases = [
            (None, "null", None),
            (True, "integer", 1),
            (False, "integer", 0),
            (42, "integer", 42),
            (-9223372036854775808, "integer", -9223372036854775808),
            (9223372036854775807, "integer", 9223372036854775807),
            (9223372036854775808, "real", 9.223372036854776e18),
            (1.5, "real", 1.5),
            ("O'Brien; DROP TABLE x", "text", "O'Brien; DROP TABLE x"),
            ([1, "a"], "text", '[1,"a"]'),
            ({"b": 1, "a": [2]}, "text", '{"a":[2],"b":1}'),
        ]
        requests = [load()] + [select("SELECT typeof(?) AS kind, ? AS value", [v, v]) for v, _, _ in cases]
        answers = self.run_ok(requests)
        for i, (value, kind, back) in enumerate(cases, start=1):
            with self.subTest(value=value):
                self.assertEqual(answers[i]["value"], [{"kind": kind, "value": back}])

    def test_rows_keep_column_order_and_sqlite_kinds(self):
        answers = self.run_ok([load(), select(
            "SELECT 2 AS zeta, 2.0 AS alpha, 0.1 AS tenth, x'00ff10' AS bytes, 'é\"\\' AS text, "
            "NULL AS empty, 1e999 AS huge, CAST(x'ff' AS TEXT) AS broken")])
        self.assertEqual(raw_value(answers[1]),
                         '[{"zeta":2,"alpha":2.0,"tenth":0.1,"bytes":[0,255,16],"text":"é\\"\\\\",'
                         '"empty":null,"huge":null,"broken":"\ufffd"}]')

    def test_execute_answers_rows_affected_and_last_insert_id(self):
        insert = "INSERT INTO tags (name) VALUES (?)"
        answers = self.in_order([
            execute(insert, ["a"]), execute(insert, ["b"]),
            execute("UPDATE tags SET color = 'blue'"),
            execute("CREATE TABLE scratch (x)"),
            execute("UPDATE tags SET color = 'rose' WHERE name = 'none'"),
        ])
        self.assertEqual(raw_value(answers[1]), '{"rowsAffected":1,"lastInsertId":2}')
        self.assertEqual(answers[2]["value"]["rowsAffected"], 2)
        self.assertEqual(answers[3]["value"]["rowsAffected"], 0)
        self.assertEqual(answers[4]["value"]["rowsAffected"], 0)

    def test_failing_statements_answer_their_failure(self):
        cases = [
            (select("SELEC 1"), 'near "SELEC": syntax error'),
            (select("SELECT * FROM nowhere"), "no such table: nowhere"),
            (execute("INSERT INTO tags (name) VALUES (NULL)"), "NOT NULL constraint failed: tags.name"),
            (execute("INSERT INTO notes (application_id, body) VALUES (99, 'x')"),
             "FOREIGN KEY constraint failed"),
            (select("SELECT ?, ?", [1]), "the statement takes 2 values, but 1 were given"),
            (select("SELECT 1", [1]), "the statement takes 0 values, but 1 were given"),
            (execute("   -- nothing"), "the query holds no statement"),
            (execute("INSERT INTO tags (name) VALUES ('a'); DELETE FROM tags"),
             "the query holds more than one statement; send each on its own"),
            (select("SELECT 1", db="sqlite:never.db"), "database sqlite:never.db is not loaded"),
        ]
        requests = [load()] + [r for r, _ in cases] + [select("SELECT count(*) AS n FROM tags")]
        answers, _ = self.s.run(requests)
        for i, (request, text) in enumerate(cases, start=1):
            with self.subTest(query=request["args"]["query"]):
                self.assertFails(answers[i], text)
        self.assertEqual(answers[len(cases) + 1]["value"], [{"n": 0}])
        self.assertFalse(os.path.exists(os.path.join(self.s.default_folder, "never.db")))

    def test_statements_sent_with_the_load_wait_for_it(self):
        answers = self.run_ok([load()] + [select("SELECT count(*) AS n FROM applications")] * 20)
        for i in range(1, 21):
            self.assertEqual(answers[i]["value"], [{"n": 0}])

    def test_many_writers_at_once(self):
        answers = self.run_ok([load()] + [
            execute("INSERT INTO tags (name) VALUES (?)", [f"t{i}"]) for i in range(100)
        ])
        answers = self.run_ok([load(), select("SELECT count(*) AS n, count(DISTINCT id) AS ids FROM tags")])
        self.assertEqual(answers[1]["value"], [{"n": 100, "ids": 100}])


if __name__ == "__main__":
    unittest.main()
