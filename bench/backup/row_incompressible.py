"""Backup of 500 MiB of random bytes against cat and sync; its import against unzip.

100 documents of 5 MiB random bytes, as already compressed PDF, DOCX, PNG and
JPEG files are: write_backup_zip against cat of the same documents into one
file and sync of it, all cores and one; prepare_backup_import of that archive
against unzip of it.

The backup flushes its archive before it answers, so the copy is flushed
too. On one core both sides are pinned to core 0 by taskset."""

import os
import shutil
from contextlib import contextmanager

from backup_collection import backup_requests, home_of, import_source
from pairs import Pair, Side, headless, keeping_size, note, note_sizes, random_file

NAME = "incompressible"
ORDER = 55

DOCUMENTS = 100
SIZE = 5 << 20


@contextmanager
def pairs(bench):
    work, home, docs = home_of(bench, "incompressible")
    note("incompressible: writing the documents")
    stored = [f"{1 + i // 10}/{i:08x}-0000-4000-8000-000000000000_scan {i}.pdf"
              for i in range(DOCUMENTS)]
    for rel in stored:
        random_file(os.path.join(docs, rel), SIZE)
    paths = [os.path.join(docs, rel) for rel in stored]
    ours, copied = os.path.join(work, "kelm.zip"), os.path.join(work, "copy.bin")
    backup = backup_requests(work, "backup", ours, stored)
    archive, import_requests = import_source(bench, work, home, stored)
    staging = os.path.join(home, "data", "kelm-app", ".import-staging")
    unzipped = os.path.join(work, "unzipped")

    def prepare_backup():
        for path in (ours, copied):
            if os.path.exists(path):
                os.remove(path)

    def prepare_import():
        for folder in (staging, unzipped):
            shutil.rmtree(folder, ignore_errors=True)

    # The archive may be at most 0.1 % larger than the documents stored.
    sizes = {}

    def pair(work_name, goal, pin=()):
        copy = Side("cat, then sync", [*pin, "sh", "-c", 'out=$1; shift; cat "$@" > "$out" && sync "$out"',
                                       "sh", copied, *paths])
        ours_side = headless("write_backup_zip", bench.build, home, backup,
                             os.path.join(work, "backup.out"), argv_prefix=pin)
        return Pair(work_name, keeping_size(ours_side, ours, sizes), keeping_size(copy, copied, sizes),
                    goal=goal, prepare=prepare_backup)

    try:
        yield [pair(f"write_backup_zip, 500 MiB random, {os.cpu_count()} cores", "≤ 1.5"),
               pair("write_backup_zip, 500 MiB random, 1 core", "≤ 2.0", pin=("taskset", "-c", "0")),
               Pair("prepare_backup_import, 500 MiB random",
                    headless("prepare_backup_import", bench.build, home, import_requests,
                             os.path.join(work, "import.out")),
                    Side("unzip", ["unzip", "-q", archive, "-d", unzipped]), goal="≤ 0.7",
                    prepare=prepare_import)]
    finally:
        note_sizes("incompressible", sizes)
        shutil.rmtree(work, ignore_errors=True)
