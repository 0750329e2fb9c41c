"""The collection that the backup, import and export rows share: 500
documents of about 200 MB in all, half text that compresses, half random
bytes, and one 1 GiB text document, in the default data folder of a home of
its own; and the requests for the three commands."""

import base64
import os
import random
import shutil
from contextlib import contextmanager
from types import SimpleNamespace

from pairs import headless, note, run_side, write_requests


def text(rng, words, n):
    out, size = [], 0
    while size < n:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(4, 16))) + b"\n"
        out.append(line)
        size += len(line)
    return b"".join(out)[:n]


def write_documents(docs):
    rng = random.Random(1)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11)))
             for _ in range(5000)]
    stored = []
    for i in range(500):
        app = 1 + i // 5
        size = rng.randint(100_000, 700_000)
        data = text(rng, words, size) if i % 2 == 0 else os.urandom(size)
        rel = f"{app}/{i:08x}-0000-4000-8000-000000000000_document {i}.{'txt' if i % 2 == 0 else 'pdf'}"
        os.makedirs(os.path.join(docs, str(app)), exist_ok=True)
        with open(os.path.join(docs, rel), "wb") as f:
            f.write(data)
        stored.append(rel)
    big = "101/ffffffff-0000-4000-8000-000000000000_big.txt"
    os.makedirs(os.path.join(docs, "101"), exist_ok=True)
    with open(os.path.join(docs, big), "wb") as f:
        for _ in range(1024):
            f.write(base64.encodebytes(os.urandom(786432))[: 1 << 20])
    stored.append(big)
    return stored


def export_request(dest, stored):
    apps = {}
    for rel in stored:
        apps.setdefault(rel.split("/")[0], []).append(
            {"source_stored_path": rel, "dest_filename": rel.split("/", 1)[1], "in_other_folder": False})
    return {"dest_dir": dest, "date_suffix": "2024-05-01",
            "applications": [{"folder_name": f"Application {a}", "details_txt": "details\n",
                              "job_description_txt": None, "notes_txt": None, "files": files}
                             for a, files in apps.items()]}


def home_of(bench, name):
    """A folder for a row's files, and the home whose default data folder
    holds its documents: (work, home, documents folder)."""
    work = bench.folder(name)
    home = os.path.join(work, "home")
    return work, home, os.path.join(home, "data", "kelm-app", "documents")


def backup_requests(work, name, dest, stored):
    """The requests for a backup of the stored paths into `dest`."""
    return write_requests(os.path.join(work, f"{name}.jsonl"), [(
        "write_backup_zip", {"destPath": dest, "manifestJson": "{}", "dataJson": "{}",
                             "documentStoredPaths": stored})])


def import_source(bench, work, home, stored):
    """The archive that an import reads, written once by the program itself;
    and the requests that import it."""
    archive = os.path.join(work, "import-source.zip")
    run_side(headless("write_backup_zip", bench.build, home,
                      backup_requests(work, "archive", archive, stored),
                      os.path.join(work, "archive.out")))
    return archive, write_requests(os.path.join(work, "import.jsonl"),
                                   [("prepare_backup_import", {"srcPath": archive})])


@contextmanager
def collection(bench):
    work, home, docs = home_of(bench, "collection")
    note("backup: writing the collection")
    stored = write_documents(docs)
    c = SimpleNamespace(work=work, home=home, docs=docs, stored=stored)
    c.backup_requests = backup_requests(work, "backup", os.path.join(work, "kelm.zip"), stored)
    c.archive, c.import_requests = import_source(bench, work, home, stored)
    c.export_dir = os.path.join(work, "export")
    c.export_requests = write_requests(os.path.join(work, "export.jsonl"), [
        ("export_folder_archive", {"request": export_request(c.export_dir, stored)})])
    try:
        yield c
    finally:
        shutil.rmtree(work, ignore_errors=True)
