"""Every writing command on a machine that fails at any point of its work.

The preloaded fault shim counts each call that changes a file under a run's
folder. A clean run of the command counts them; then, for every call N and
each of a kill, a full disk (ENOSPC) and a failing disk (EIO), the command
runs again from the same start and the shim strikes at call N. Afterwards:
- every file under its final name is absent, its old self or its new self
  whole (a database counts by its rows, read with its journal or log, and
  must pass SQLite's integrity check); no file that was there and stays
  there has gone;
- ENOSPC and EIO are answered as failures in the system's words, and no
  temporary is left anywhere;
- after a kill, the next start leaves no temporary in the folders it sweeps.
A second test reads the shim's record of a clean run: each file that a reply
confirms is flushed before it takes its name, and its folder after that,
both before the reply.
"""

import concurrent.futures
import io
import json
import os
import re
import select
import shutil
import sqlite3
import subprocess
import tempfile
import time
import unittest
import zipfile

from harness import HEADLESS

SHIM = os.environ.get("KELM_FAULT_SHIM")
KINDS = ("kill", "enospc", "eio")
SYSTEM_TEXT = {"enospc": "No space left on device (os error 28)", "eio": "Input/output error (os error 5)"}
TEMPORARY = re.compile(r"\.kelm-[a-z0-9]{6}\.partial")
STORED_NAME = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}_")
COMPANIONS = ("-journal", "-wal", "-shm")
WORKERS = len(os.sched_getaffinity(0))
ANSWER_WITHIN = 120
DEFAULT = "data/kelm-app"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def make_database(path, rows, mode="delete", pending=None):
    """A database of `rows` named rows. With `pending`, its files are caught
    while a transaction that rewrites every row stands half written: the
    database as it lies on disk then needs its hot journal."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    work = tempfile.mkdtemp(prefix="kelm-fault-db-")
    try:
        scratch = os.path.join(work, "jobs.db")
        c = sqlite3.connect(scratch, isolation_level=None)
        c.execute(f"PRAGMA journal_mode = {mode}")
        c.execute("PRAGMA wal_autocheckpoint = 0")
        c.execute("CREATE TABLE jobs (id INTEGER PRIMARY KEY, company TEXT, pad BLOB)")
        c.executemany("INSERT INTO jobs VALUES (?, ?, randomblob(300))", [(i, n) for i, n in enumerate(rows)])
        if pending:
            # A small cache spills the rewritten pages into the file itself.
            c.execute("PRAGMA cache_size = 2")
            c.execute("BEGIN")
            c.execute("UPDATE jobs SET company = ?, pad = randomblob(2000)", (pending,))
        for suffix in ("",) + COMPANIONS:
            if os.path.exists(scratch + suffix) and suffix != "-shm":
                shutil.copyfile(scratch + suffix, path + suffix)
        c.close()
    finally:
        shutil.rmtree(work)


def database_value(path):
    """What a database holds, read as SQLite reads it, with its companions,
    from a copy (a hot journal is rolled back there, not here)."""
    work = tempfile.mkdtemp(prefix="kelm-fault-read-")
    try:
        for suffix in ("",) + COMPANIONS:
            if os.path.exists(path + suffix):
                shutil.copyfile(path + suffix, os.path.join(work, "jobs.db" + suffix))
        c = sqlite3.connect(os.path.join(work, "jobs.db"))
        try:
            check = c.execute("PRAGMA integrity_check").fetchall()
            if check != [("ok",)]:
                return ("damaged database", check[0][0][:80])
            return ("database",) + tuple(r[0] for r in c.execute("SELECT company FROM jobs ORDER BY id"))
        except sqlite3.DatabaseError as e:
            return ("damaged database", str(e))
        finally:
            c.close()
    finally:
        shutil.rmtree(work)


def snapshot(root):
    """relative path -> "folder", a database's value, or a file's bytes, with
    the run's own folder written as <root>; stored names lose their random
    part, and companions go with their database."""
    out = {}
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        for d in dirs:
            out[os.path.normpath(os.path.join(rel_top, d))] = "folder"
        for f in files:
            if f.endswith(COMPANIONS) and os.path.exists(os.path.join(top, f.rsplit("-", 1)[0])):
                continue
            path = os.path.join(top, f)
            with open(path, "rb") as handle:
                data = handle.read()
            value = (database_value(path) if data.startswith(b"SQLite format 3\0")
                     else data.replace(root.encode(), b"<root>"))
            out[STORED_NAME.sub("<uuid>_", os.path.normpath(os.path.join(rel_top, f)))] = value
    return out


def temporaries(root, folders=None):
    found = []
    for top, _, files in os.walk(root):
        if folders is None or os.path.relpath(top, root) in folders:
            found += [os.path.relpath(os.path.join(top, f), root) for f in files if TEMPORARY.fullmatch(f)]
    return found


def swept_folders(root):
    """The folders a start sweeps: the data folder that config.json names
    (else the default one) and its documents' folders, the default folder
    and its viewer copies' folders."""
    data = DEFAULT
    try:
        with open(os.path.join(root, DEFAULT, "config.json")) as f:
            chosen = json.load(f)["custom_data_dir"]
        if chosen:
            data = os.path.relpath(chosen, root)
    except (OSError, ValueError, KeyError):
        pass
    folders = {data, DEFAULT}
    for base, inner in ((data, "documents"), (DEFAULT, "viewer-cache")):
        folder = os.path.join(root, base, inner)
        folders.add(os.path.join(base, inner))
        if os.path.isdir(folder):
            folders.update(os.path.join(base, inner, d) for d in os.listdir(folder))
    return folders


class Scenario:
    """One command from one starting tree. `seed(root)` builds the tree,
    `args(root)` the command's arguments; `may_vanish` names the folder that
    the command may empty even where it writes the same names again."""

    def __init__(self, name, cmd, seed, args, may_vanish=None):
        self.name, self.cmd, self.seed, self.args, self.may_vanish = name, cmd, seed, args, may_vanish


def backup_archive(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)
    return buffer.getvalue()


def documents(root):
    write(os.path.join(root, DEFAULT, "documents/1/u_cv.pdf"), os.urandom(60000))
    write(os.path.join(root, DEFAULT, "documents/1/u_notes.txt"), "notes of the first")
    write(os.path.join(root, DEFAULT, "documents/2/u_letter.pdf"), os.urandom(3000))


def older_target(root, mode):
    target = os.path.join(root, "target")
    database = os.path.join(target, "jobs.db")
    rows = [f"old-{i}" for i in range(30)]
    if mode == "wal":
        make_database(database, rows, mode="wal")
    else:
        make_database(database, rows, pending="half written")
    # The rows lie in the companion: without it the file is damaged or short.
    assert database_value(database) == ("database", *rows), database_value(database)
    os.rename(database + COMPANIONS[mode == "wal"], database + ".aside")
    assert database_value(database) != ("database", *rows), mode
    os.rename(database + ".aside", database + COMPANIONS[mode == "wal"])
    write(os.path.join(target, "documents/1/u_cv.pdf"), "an older copy of the document")
    write(os.path.join(target, "documents/9/u_kept.pdf"), "only in the target")


def moving_data(mode):
    def seed(root):
        make_database(os.path.join(root, DEFAULT, "jobs.db"), [f"new-{i}" for i in range(40)])
        documents(root)
        older_target(root, mode)
    return seed


def backup_request(dest):
    return lambda root: {"destPath": os.path.join(root, dest), "manifestJson": json.dumps({"version": 1}),
                         "dataJson": json.dumps({"rows": list(range(200))}),
                         "documentStoredPaths": ["1/u_cv.pdf", "1/missing.pdf", "2/u_letter.pdf"]}


def staged(root):
    base = os.path.join(root, DEFAULT, ".import-staging")
    write(os.path.join(base, "manifest.json"), "{}")
    write(os.path.join(base, "documents/1/u_cv.pdf"), os.urandom(50000))
    write(os.path.join(root, DEFAULT, "documents/5/u_cv.pdf"), "the older import")


def archive_to_import(root):
    write(os.path.join(root, "picked/backup.zip"),
          backup_archive({"manifest.json": '{"version": 1}', "data.json": '{"rows": []}',
                          "documents/1/u_cv.pdf": os.urandom(40000), "documents/2/u_letter.pdf": b"letter"}))
    write(os.path.join(root, DEFAULT, ".import-staging/manifest.json"), "an older manifest")
    write(os.path.join(root, DEFAULT, ".import-staging/documents/7/u_old.pdf"), "an older staged file")


def export_request(root):
    return {"request": {"dest_dir": os.path.join(root, "export"), "date_suffix": "2024-05-01", "applications": [
        {"folder_name": "Acme - Engineer", "details_txt": "Company: Acme\n", "job_description_txt": "Build things.",
         "notes_txt": "Called on Monday.", "files": [
             {"source_stored_path": "1/u_cv.pdf", "dest_filename": "Resume - cv.pdf", "in_other_folder": False},
             {"source_stored_path": "1/u_notes.txt", "dest_filename": "notes.txt", "in_other_folder": True}]},
        {"folder_name": "Beta - Analyst", "details_txt": "Company: Beta\n", "job_description_txt": None,
         "notes_txt": None, "files": [
             {"source_stored_path": "2/u_letter.pdf", "dest_filename": "Cover Letter.pdf",
              "in_other_folder": False}]}]}}


def seed_all(*steps):
    def seed(root):
        for step in steps:
            step(root)
    return seed


SCENARIOS = [
    Scenario("attach_document", "attach_document",
             lambda root: write(os.path.join(root, "picked/cv.pdf"), os.urandom(80000)),
             lambda root: {"applicationId": 1, "srcPath": os.path.join(root, "picked/cv.pdf")}),
    Scenario("prepare_document_for_viewing over an older copy", "prepare_document_for_viewing",
             seed_all(documents, lambda root: write(os.path.join(root, DEFAULT, "viewer-cache/1/CV.pdf"),
                                                    "the older viewer copy")),
             lambda root: {"applicationId": 1, "storedPath": "1/u_cv.pdf", "desiredName": "CV.pdf"}),
    Scenario("write_backup_zip into the data folder", "write_backup_zip", documents,
             backup_request(DEFAULT + "/backup.zip")),
    Scenario("write_backup_zip outside the data folder", "write_backup_zip", documents,
             backup_request("out/new/backup.zip")),
    Scenario("write_backup_zip over an older archive", "write_backup_zip",
             seed_all(documents, lambda root: write(os.path.join(root, "out/backup.zip"),
                                                    backup_archive({"manifest.json": "older"}))),
             backup_request("out/backup.zip")),
    Scenario("prepare_backup_import", "prepare_backup_import", archive_to_import,
             lambda root: {"srcPath": os.path.join(root, "picked/backup.zip")},
             may_vanish=DEFAULT + "/.import-staging"),
    Scenario("import_backup_document over an older one", "import_backup_document", staged,
             lambda root: {"stagingRelativePath": "documents/1/u_cv.pdf", "targetAppId": 5,
                           "targetFilename": "u_cv.pdf"}),
    Scenario("export_folder_archive", "export_folder_archive",
             seed_all(documents, lambda root: os.makedirs(os.path.join(root, "export"))), export_request),
    Scenario("move_app_data over a database with a hot journal", "move_app_data", moving_data("journal"),
             lambda root: {"fromDir": os.path.join(root, DEFAULT), "toDir": os.path.join(root, "target")}),
    Scenario("move_app_data over a database in WAL mode", "move_app_data", moving_data("wal"),
             lambda root: {"fromDir": os.path.join(root, DEFAULT), "toDir": os.path.join(root, "target")}),
    Scenario("set_data_dir", "set_data_dir",
             lambda root: write(os.path.join(root, DEFAULT, "config.json"),
                                json.dumps({"custom_data_dir": "/var/empty/older"}, indent=2)),
             lambda root: {"newDir": os.path.join(root, "chosen")}),
    Scenario("delete_document_file", "delete_document_file", documents,
             lambda root: {"storedPath": "1/u_cv.pdf"}),
    Scenario("delete_application_documents", "delete_application_documents", documents,
             lambda root: {"applicationId": 1}),
    Scenario("cleanup_backup_staging", "cleanup_backup_staging", staged, lambda root: {},
             may_vanish=DEFAULT + "/.import-staging"),
]

# The files whose reply confirms them, for the order of calls.
CONFIRMED = {
    "attach_document": [DEFAULT + "/documents/1/<uuid>_cv.pdf"],
    "write_backup_zip into the data folder": [DEFAULT + "/backup.zip"],
    "write_backup_zip outside the data folder": ["out/new/backup.zip"],
    "write_backup_zip over an older archive": ["out/backup.zip"],
    "import_backup_document over an older one": [DEFAULT + "/documents/5/u_cv.pdf"],
    "move_app_data over a database with a hot journal": [
        "target/jobs.db", "target/documents/1/u_cv.pdf", "target/documents/1/u_notes.txt",
        "target/documents/2/u_letter.pdf"],
    "move_app_data over a database in WAL mode": ["target/jobs.db"],
    "set_data_dir": [DEFAULT + "/config.json"],
}


class Host:
    """kelm-headless with the fault shim, in a folder of its own: each command
    finds the folder as the scenario's seed left it. A killed process is
    started again for the next command; one that fails a call goes on."""

    def __init__(self, scenario, template):
        self.scenario, self.template = scenario, template
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="kelm-fault-"))
        self.control, self.log, self.errors = (self.root + suffix for suffix in (".control", ".log", ".err"))
        self.proc = None
        self.ended = None

    def env(self, **extra):
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.root, "data"),
                   XDG_STATE_HOME=os.path.join(self.root, "state"), HOME=self.root)
        env.pop("LD_PRELOAD", None)
        env.update(extra)
        return env

    def command(self, at=0, kind="kill"):
        """Runs the command from the seed with the fault at call `at` (none
        for 0): its answer, or None when the process ended without one (its
        exit status is then `ended`)."""
        shutil.rmtree(self.root)
        shutil.copytree(self.template, self.root, symlinks=True)
        write(self.control, f"{at} {kind}")
        write(self.log, "")
        if self.proc is None:
            # The shim comes before the sanitizer's runtime, whose calls it
            # then passes on.
            sanitizer = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
            env = self.env(KELM_FAULT_ROOT=self.root, KELM_FAULT_CONTROL=self.control,
                           KELM_FAULT_LOG=self.log, LD_PRELOAD=SHIM, ASAN_OPTIONS=sanitizer)
            with open(self.errors, "w") as errors:
                self.proc = subprocess.Popen([HEADLESS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                             stderr=errors, text=True, env=env)
        request = {"id": 1, "cmd": self.scenario.cmd, "args": self.scenario.args(self.root)}
        try:
            self.proc.stdin.write(json.dumps(request) + "\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass
        # One line answers each command: nothing waits in the reader's buffer.
        if not select.select([self.proc.stdout], [], [], ANSWER_WITHIN)[0]:
            self.proc.kill()
        line = self.proc.stdout.readline()
        if line:
            return json.loads(line)
        self.ended = self.stop()
        return None

    def stop(self):
        """Ends the process; its exit status."""
        if self.proc is None:
            return 0
        self.proc.stdin.close()
        self.proc.stdout.close()
        status = self.proc.wait(timeout=60)
        self.proc = None
        return status

    def stderr(self):
        with open(self.errors) as f:
            return f.read()[-1000:]

    def calls(self):
        """The counted calls as [n, call, caller, path, second path...], and ["reply"]."""
        with open(self.log) as f:
            return [line.rstrip("\n").split("\t") for line in f]

    def start_again(self):
        """A later start of the program without the shim, once what the last
        command left is old."""
        old = time.time() - 2 * 3600
        for path in temporaries(self.root):
            os.utime(os.path.join(self.root, path), (old, old))
        return subprocess.run([HEADLESS], input="", capture_output=True, text=True, timeout=60, env=self.env())

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)
        for path in (self.control, self.log, self.errors):
            if os.path.exists(path):
                os.remove(path)


def problems_after(scenario, before, after, host, answer, kind, by_sqlite):
    """What is wrong with the tree and the answer after the fault.

    A failure of the program's own calls is its failure, told in the system's
    words. SQLite answers for its own: it works around some failures (a
    folder's flush for a log that goes anyway, a companion it cannot remove
    and the copy then removes) and words others itself; either way the
    outcome must be the clean run's or an answered failure."""
    found = []
    now = snapshot(host.root)
    if kind == "kill":
        if answer is not None:
            found.append(f"not killed: answered {answer}")
        elif host.ended != -9:
            found.append(f"not killed: exit {host.ended}, {host.stderr()}")
    elif answer is None:
        found.append(f"no answer: {host.stderr()}")
    elif answer["ok"]:
        if not by_sqlite or now != after:
            found.append(f"answered {answer}")
    elif not by_sqlite and not answer["error"].endswith(SYSTEM_TEXT[kind]):
        found.append(f"answered {answer['error']!r}, not in the system's words")
    for path in sorted(set(before) | set(after) | set(now)):
        if TEMPORARY.fullmatch(os.path.basename(path)):
            if kind != "kill":
                found.append(f"temporary left: {path}")
            continue
        old, new, value = before.get(path), after.get(path), now.get(path)
        if value is None:
            vanishing = scenario.may_vanish and (path + "/").startswith(scenario.may_vanish + "/")
            if old is not None and new is not None and not vanishing:
                found.append(f"{path} is gone")
        elif value != old and value != new:
            shown = value if isinstance(value, (str, tuple)) else f"{len(value)} bytes"
            found.append(f"{path} is neither old nor new: {str(shown)[:100]}")
    return found


@unittest.skipUnless(SHIM, "KELM_FAULT_SHIM names the fault shim")
class FaultsAtEveryCall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kelm-fault-seeds-")
        cls.templates, cls.before = {}, {}
        for i, scenario in enumerate(SCENARIOS):
            template = os.path.realpath(os.path.join(cls.work, str(i)))
            os.makedirs(os.path.join(template, "data"))
            os.makedirs(os.path.join(template, "state"))
            scenario.seed(template)
            cls.templates[scenario.name] = template
            cls.before[scenario.name] = snapshot(template)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def clean_run(self, host):
        """The command without a fault, and the calls it made."""
        answer = host.command()
        self.assertTrue(answer and answer["ok"], f"{host.scenario.name}: {answer} {host.stderr()}")
        return host.calls()

    def test_old_data_survives_and_nothing_partial_keeps_a_final_name(self):
        started = time.monotonic()

        def clean(scenario):
            host = Host(scenario, self.templates[scenario.name])
            try:
                count = sum(1 for c in self.clean_run(host) if c[0] != "reply")
                return count, snapshot(host.root)
            finally:
                host.cleanup()

        # One series per command and kind of fault, each in its own folder.
        def series(job):
            scenario, kind, count, after = job
            host = Host(scenario, self.templates[scenario.name])
            try:
                found = []
                for at in range(1, count + 1):
                    answer = host.command(at, kind)
                    struck = next((c for c in host.calls() if c[0] == str(at)), None)
                    if struck is None:
                        found.append(f"{scenario.name}, {kind}: call {at} of the clean run never came")
                        continue
                    problems = problems_after(scenario, self.before[scenario.name], after, host, answer, kind,
                                              by_sqlite=struck[2].startswith("libsqlite3"))
                    # A start finds something to sweep only where the run left it.
                    if kind == "kill" and temporaries(host.root, swept_folders(host.root)):
                        later = host.start_again()
                        if later.returncode != 0:
                            problems.append(f"the next start failed: {later.stderr[-500:]}")
                        if left := temporaries(host.root, swept_folders(host.root)):
                            problems.append(f"the next start left {left}")
                    call = " ".join(struck[1:3] + [os.path.relpath(p, host.root) for p in struck[3:]])
                    found += [f"{scenario.name}, {kind} at call {at} ({call}): {p}" for p in problems]
                if (status := host.stop()) != 0:
                    found.append(f"{scenario.name}, {kind}: the program exited {status}: {host.stderr()}")
                return found
            finally:
                host.cleanup()

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            cleans = list(pool.map(clean, SCENARIOS))
            # The longest series first, so that none is left to run alone.
            jobs = sorted(((scenario, kind, count, after) for scenario, (count, after) in zip(SCENARIOS, cleans)
                           for kind in KINDS), key=lambda job: -job[2])
            found = [p for problems in pool.map(series, jobs) for p in problems]
        print(f"\n{sum(job[2] for job in jobs)} faulted commands of {len(SCENARIOS)} scenarios in "
              f"{time.monotonic() - started:.0f} s on {WORKERS} processors")
        self.assertEqual(found, [], "\n".join(found))

    def test_each_confirmed_file_is_flushed_before_the_reply_and_its_folder_after_the_rename(self):
        for scenario in SCENARIOS:
            if scenario.name not in CONFIRMED:
                continue
            with self.subTest(scenario.name):
                host = Host(scenario, self.templates[scenario.name])
                try:
                    self.assertFlushedInOrder(host.root, self.clean_run(host), CONFIRMED[scenario.name])
                finally:
                    host.cleanup()

    def assertFlushedInOrder(self, root, calls, confirmed):
        first = next(i for i, c in enumerate(calls) if c[0] != "reply")
        reply = next(i for i in range(first, len(calls)) if calls[i][0] == "reply")
        flushes = [(i, c[3]) for i, c in enumerate(calls) if c[0] != "reply" and c[1] in ("fsync", "fdatasync")]
        for final in confirmed:
            renames = [(i, c[3]) for i, c in enumerate(calls)
                       if c[0] != "reply" and c[1] == "rename" and
                       STORED_NAME.sub("<uuid>_", os.path.relpath(c[4], root)) == final]
            self.assertEqual(len(renames), 1, f"{final} is not renamed into place once: {calls}")
            at, temporary = renames[0]
            self.assertTrue(TEMPORARY.fullmatch(os.path.basename(temporary)), temporary)
            self.assertTrue(any(i < at for i, path in flushes if path == temporary),
                            f"{final} takes its name unflushed")
            folder = os.path.dirname(os.path.join(root, final))
            self.assertTrue(any(at < i < reply for i, path in flushes if path == folder),
                            f"the folder of {final} is not flushed after the rename and before the reply")
            self.assertLess(at, reply)


if __name__ == "__main__":
    unittest.main()
