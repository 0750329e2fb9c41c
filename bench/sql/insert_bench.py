"""10,000 single-statement inserts, whole process against whole process:
kelm-headless fed the page's 10,000 execute calls against the sqlite3
program fed the same 10,000 INSERT statements, on copies of one empty
database at the final schema in one folder, with the settings the bridge
gives its connections (the default rollback journal, foreign keys on).
Runs alternate; the medians of the elapsed times are compared, and of the
processor times too, which a machine busy with other work distorts less: a
program of one thread waits there for a processor longer than one whose
threads overlap (see run.sh)."""

import json
import os
import resource
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HEADLESS = sys.argv[1]
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
ROWS = 10_000
QUERY = "INSERT INTO applications (company, role, status, salary_min) VALUES (?, ?, ?, ?)"


def values(i):
    return [f"Company {i}", "Engineer", "applied", 90000 + i]


def literal(value):
    return str(value) if isinstance(value, int) else "'" + value.replace("'", "''") + "'"


def processor_time():
    """Of the children that have ended so far."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    root = tempfile.mkdtemp(prefix="kelm-bench-", dir=os.environ.get("KELM_BENCH_DIR", "/dev/shm"))
    try:
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(root, "data"),
                   XDG_STATE_HOME=os.path.join(root, "state"), HOME=root)
        # The bridge itself migrates the default database: that is the template.
        subprocess.run([HEADLESS], input=json.dumps(
            {"id": 0, "cmd": "plugin:sql|load", "args": {"db": "sqlite:jobs.db"}}) + "\n",
            env=env, capture_output=True, text=True, check=True)
        template = os.path.join(root, "template.db")
        shutil.copy(os.path.join(root, "data", "kelm-app", "jobs.db"), template)

        db = os.path.join(root, "jobs.db")
        calls = os.path.join(root, "calls.jsonl")
        with open(calls, "w") as f:
            f.write(json.dumps({"id": 0, "cmd": "plugin:sql|load", "args": {"db": "sqlite:" + db}}) + "\n")
            for i in range(ROWS):
                f.write(json.dumps({"id": i + 1, "cmd": "plugin:sql|execute",
                                    "args": {"db": "sqlite:" + db, "query": QUERY, "values": values(i)}}) + "\n")
        statements = os.path.join(root, "statements.sql")
        with open(statements, "w") as f:
            f.write("PRAGMA foreign_keys = ON;\n")
            for i in range(ROWS):
                f.write(QUERY.replace("?, ?, ?, ?", ", ".join(literal(v) for v in values(i))) + ";\n")

        def timed(command, input_file):
            for suffix in ["", "-journal"]:
                if os.path.exists(db + suffix):
                    os.remove(db + suffix)
            shutil.copy(template, db)
            with open(input_file) as stdin:
                cpu, start = processor_time(), time.perf_counter()
                subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, env=env, check=True)
                elapsed, cpu = time.perf_counter() - start, processor_time() - cpu
            with sqlite3.connect(db) as con:
                count = con.execute("SELECT count(*) FROM applications").fetchone()[0]
            assert count == ROWS, f"{command[0]} inserted {count} rows"
            return elapsed, cpu

        bridge, cli = [], []
        for _ in range(RUNS):
            bridge.append(timed([HEADLESS], calls))
            cli.append(timed(["sqlite3", db], statements))
        for i, what in enumerate(["elapsed", "processor"]):
            b = statistics.median(run[i] for run in bridge)
            c = statistics.median(run[i] for run in cli)
            print(f"insert, whole processes, {what} time: bridge {b * 1000:.0f} ms, "
                  f"sqlite3 {c * 1000:.0f} ms, ratio {b / c:.2f} (medians of {RUNS} alternating runs)")
    finally:
        shutil.rmtree(root)


main()
