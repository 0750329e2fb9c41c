"""The SQL bridge against sqlite3: 10,000 inserts, 10,000 rows to JSON.

Inserts are single statements, each awaited before the next as the page
awaits them; the select writes every row as JSON to /dev/null.

Both sides are whole processes on a copy of the same database (made by the
program's migrations, outside the timing) in /dev/shm (KELM_BENCH_DIR), so
that neither side's time is mostly the disk's flush at each commit. The
bridge turns foreign keys on for its connections; the sqlite3 script does so
too, so that both do the same checks.
"""

import os
import shutil
import subprocess
import tempfile
from contextlib import contextmanager

from pairs import Pair, Side

NAME = "sql"
ORDER = 40
ROWS = 10_000


@contextmanager
def pairs(bench):
    work = tempfile.mkdtemp(prefix="kelm-bench-sql-", dir=os.environ.get("KELM_BENCH_DIR", "/dev/shm"))
    driver = os.path.join(bench.build, "sql-bridge")
    try:
        empty, full = os.path.join(work, "empty.db"), os.path.join(work, "full.db")
        subprocess.run([driver, "create", empty], check=True)
        subprocess.run([driver, "fill", full, str(ROWS)], check=True)
        script = os.path.join(work, "insert.sql")
        with open(script, "w") as f:
            f.write("PRAGMA foreign_keys = ON;\n")
            for i in range(ROWS):
                f.write("INSERT INTO applications (company, role, status, salary_min) VALUES "
                        f"('Company {i}', 'Engineer', 'applied', {90000 + i});\n")
        db = os.path.join(work, "insert.db")

        def fresh_insert_db():
            for leftover in (db + "-wal", db + "-shm", db + "-journal"):
                if os.path.exists(leftover):
                    os.remove(leftover)
            shutil.copyfile(empty, db)

        yield [
            Pair(f"{ROWS:,} single-statement inserts through the bridge",
                 Side("sql-bridge", [driver, "insert", db, str(ROWS)]),
                 Side("sqlite3", ["sqlite3", db], stdin=script), goal="≤ 1.1",
                 prepare=fresh_insert_db),
            Pair(f"select {ROWS:,} rows to JSON",
                 Side("sql-bridge", [driver, "select", full]),
                 Side("sqlite3 -json", ["sqlite3", "-json", full, "SELECT * FROM applications"]),
                 goal="keep (0.44)"),
        ]
    finally:
        shutil.rmtree(work, ignore_errors=True)
