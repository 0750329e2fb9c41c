"""Calls that arrive together: every one is answered and the process ends,
whatever the SQL statements among them do, and the file commands never wait
for SQL."""

import json
import os
import queue
import sqlite3
import subprocess
import tempfile
import threading
import unittest

from harness import HEADLESS_COMMAND, Session, SessionTest, program_path

PLATFORMS = ("linux", "windows")

DB = "sqlite:jobs.db"
# More statements than the pool has connections, and than any machine has
# runtime workers.
MANY = 30
ENDLESS = ("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) "
           "SELECT count(*) AS n FROM c")
# What a call gets when the database is closed before it ends.
CLOSED = ["interrupted", "the database was closed"]
# Generous: the tests also run under wine and ThreadSanitizer.
PATIENCE = 120


def sql(command, **args):
    return {"cmd": "plugin:sql|" + command, "args": args}


def insert(company):
    return sql("execute", db=DB, values=[company],
               query="INSERT INTO applications (company, role, status) VALUES (?, 'R', 'applied')")


class Talk:
    """One kelm-headless process: requests are sent as the test goes, and
    answers are read as they come, each waited for at most PATIENCE seconds."""

    def __init__(self, session):
        self.errors = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen(HEADLESS_COMMAND, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.errors, text=True,
                                     env=session.env())
        self.arrived = queue.Queue()
        self.answers = {}
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.arrived.put(json.loads(line))

    def send(self, id, request):
        self.proc.stdin.write(json.dumps(dict(request, id=id)) + "\n")
        self.proc.stdin.flush()

    def expect(self, *ids):
        """The answers of these ids, waiting for those not in yet."""
        while not all(i in self.answers for i in ids):
            try:
                answer = self.arrived.get(timeout=PATIENCE)
            except queue.Empty:
                missing = [i for i in ids if i not in self.answers]
                raise AssertionError(f"no answer to {missing} within {PATIENCE} s") from None
            self.answers[answer["id"]] = answer
        return [self.answers[i] for i in ids]

    def end(self):
        """Ends the input; the exit status and the error stream."""
        self.proc.stdin.close()
        try:
            status = self.proc.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = "still running"
        self.reader.join(PATIENCE)
        self.proc.stdout.close()
        self.errors.seek(0)
        text = self.errors.read()
        self.errors.close()
        return status, text


class Bursts(SessionTest):
    def run_burst(self, session, requests):
        answers, proc = session.run(requests, timeout=PATIENCE)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(len(answers), len(requests), proc.stderr)
        return answers

    def test_statements_between_two_loads_of_one_database_are_all_answered(self):
        # Statements that waited for the second load once held every worker
        # that load needed, and the process never ended. The first round that
        # fails ends the test.
        for round in range(10):
            closing = round % 2 == 1
            session = Session()
            self.addCleanup(session.cleanup)
            statements = [insert(f"c{i}") if i % 2 else sql("select", db=DB, query="SELECT 1 AS one")
                          for i in range(MANY)]
            requests = [sql("load", db=DB)] + statements + [sql("load", db=DB)]
            if closing:
                requests.append(sql("close"))
            answers = self.run_burst(session, requests)
            for i in range(len(requests)):
                if closing and not answers[i]["ok"]:
                    # The close came before the call had run: it ends what it
                    # finds of the database's calls.
                    self.assertIn(answers[i]["error"], CLOSED, f"round {round}")
                else:
                    self.assertOk(answers[i])
            if closing:
                self.assertOk(answers[len(requests) - 1], True)

    def test_two_hundred_mixed_calls_are_answered_and_every_acknowledged_insert_is_kept(self):
        root = self.s.root
        picked = os.path.join(root, "picked.txt")
        with open(picked, "w") as f:
            f.write("résumé")
        other = "sqlite:other.db"
        host = [
            ("get_db_info", {}), ("get_data_dir", {}), ("get_default_data_dir", {}),
            ("set_data_dir", {"newDir": self.s.default_dir}),
            ("move_app_data", {"fromDir": self.s.default_dir,
                               "toDir": program_path(os.path.join(root, "moved"))}),
            ("attach_document", {"applicationId": 1, "srcPath": program_path(picked)}),
            ("resolve_document_path", {"storedPath": "1/x_picked.txt"}),
            ("prepare_document_for_viewing", {"applicationId": 1, "storedPath": "1/x_picked.txt",
                                              "desiredName": "picked.txt"}),
            ("delete_document_file", {"storedPath": "1/x_picked.txt"}),
            ("delete_application_documents", {"applicationId": 2}),
            ("write_backup_zip", {"destPath": program_path(os.path.join(root, "backup.zip")),
                                  "manifestJson": "{}", "dataJson": "{}",
                                  "documentStoredPaths": []}),
            ("prepare_backup_import", {"srcPath": program_path(os.path.join(root, "backup.zip"))}),
            ("import_backup_document", {"stagingRelativePath": "documents/1/u_a", "targetAppId": 3,
                                        "targetFilename": "u_a"}),
            ("cleanup_backup_staging", {}),
            ("export_folder_archive", {"request": {"dest_dir": program_path(root),
                                                   "date_suffix": "2024-05-01",
                                                   "applications": []}}),
        ]
        extra = [
            {"scheme": "kelm", "uri": "kelm://localhost/index.html"},
            {"scheme": "viewerdoc", "uri": "viewerdoc://localhost/1/picked.txt"},
            sql("load", db=DB), sql("select", db=DB, query="SELECT count(*) AS n FROM applications"),
            sql("load", db=other), sql("execute", db=other, query="CREATE TABLE IF NOT EXISTS t (x)"),
            sql("close", db=other),
        ]
        mixed = [{"cmd": c, "args": a} for c, a in host] + extra
        requests = [sql("load", db=DB)]
        for i in range(198):
            requests.append(insert(f"company {i}") if i % 2 else mixed[(i // 2) % len(mixed)])
        requests.append(sql("close", db=DB))

        answers = self.run_burst(self.s, requests)
        acknowledged = {r["args"]["values"][0] for i, r in enumerate(requests)
                        if r.get("cmd") == "plugin:sql|execute" and r["args"].get("values")
                        and answers[i]["ok"]}
        self.assertGreater(len(acknowledged), 0)
        with sqlite3.connect(os.path.join(self.s.default_folder, "jobs.db")) as con:
            self.assertEqual(con.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
            kept = {row[0] for row in con.execute("SELECT company FROM applications")}
        self.assertLessEqual(acknowledged, kept)
        moved = os.path.join(root, "moved", "jobs.db")
        if os.path.exists(moved):
            with sqlite3.connect(moved) as con:
                self.assertEqual(con.execute("PRAGMA integrity_check").fetchall(), [("ok",)])


class EndlessStatements(SessionTest):
    def test_do_not_keep_the_file_commands_or_other_databases_waiting(self):
        picked = os.path.join(self.s.root, "cv.txt")
        with open(picked, "w") as f:
            f.write("cv")
        talk = Talk(self.s)
        try:
            talk.send(0, sql("load", db=DB))
            self.assertOk(talk.expect(0)[0])
            stuck = list(range(1, 13))
            for i in stuck:
                talk.send(i, sql("select", db=DB, query=ENDLESS))

            talk.send(20, {"cmd": "attach_document",
                           "args": {"applicationId": 4, "srcPath": program_path(picked)}})
            attached = talk.expect(20)[0]
            self.assertOk(attached)
            stored = attached["value"]["stored_path"]
            talk.send(21, {"cmd": "prepare_document_for_viewing",
                           "args": {"applicationId": 4, "storedPath": stored, "desiredName": "cv.txt"}})
            self.assertOk(talk.expect(21)[0])
            talk.send(22, {"scheme": "viewerdoc", "uri": "viewerdoc://localhost/4/cv.txt"})
            self.assertEqual(talk.expect(22)[0]["status"], 200)
            talk.send(23, sql("load", db="sqlite:other.db"))
            talk.send(24, sql("select", db="sqlite:other.db", query="SELECT 2 AS two"))
            talk.send(25, sql("load", db=DB))
            other, rows, again = talk.expect(23, 24, 25)
            self.assertOk(other)
            self.assertOk(rows, [{"two": 2}])
            self.assertOk(again, DB)
            self.assertFalse(any(i in talk.answers for i in stuck))

            # Closing the database ends its statements: those running are
            # interrupted, those waiting for a connection refused.
            talk.send(26, sql("close", db=DB))
            self.assertOk(talk.expect(26)[0], True)
            for answer in talk.expect(*stuck):
                self.assertIn(answer.get("error"), CLOSED)
        finally:
            status, errors = talk.end()
        self.assertEqual(status, 0, errors)


if __name__ == "__main__":
    unittest.main()
