"""write_backup_zip against zip -6 -r (all cores and one) and tar c | pigz -6.

The program and zip -6 -r write the same documents, on all cores and on one;
tar c | pigz -6 compresses them on all cores.

On one core both sides are pinned to core 0 by taskset."""

import os
from contextlib import contextmanager

from backup_collection import collection
from pairs import Pair, Side, headless, keeping_size, note_sizes

NAME = "backup"
ORDER = 50


@contextmanager
def pairs(bench):
    c = bench.shared("backup-collection", collection)
    ours, theirs = os.path.join(c.work, "kelm.zip"), os.path.join(c.work, "info.zip")
    tarred = os.path.join(c.work, "docs.tar.gz")

    def prepare():
        for archive in (ours, theirs, tarred):
            if os.path.exists(archive):
                os.remove(archive)

    # The archives' sizes: the program's must stay within 1 % of zip -6's.
    sizes = {}

    def pair(work, goal, pin=(), tool=None):
        ours_side = keeping_size(headless("write_backup_zip", bench.build, c.home, c.backup_requests,
                                          os.path.join(c.work, "backup.out"), argv_prefix=pin),
                                 ours, sizes)
        zip_side = Side("zip -6 -r", [*pin, "zip", "-6", "-r", "-q", theirs, "."], cwd=c.docs)
        return Pair(work, ours_side, tool or keeping_size(zip_side, theirs, sizes), goal=goal,
                    prepare=prepare)

    cores = os.cpu_count()
    pigz = Side("tar c | pigz -6", ["sh", "-c", f'tar c . | pigz -6 > "{tarred}"'], cwd=c.docs)
    try:
        yield [pair(f"write_backup_zip, {cores} cores", "≤ 0.15"),
               pair("write_backup_zip, 1 core", "≤ 0.4", pin=("taskset", "-c", "0")),
               pair(f"write_backup_zip, {cores} cores", "≤ 0.6", tool=keeping_size(pigz, tarred, sizes))]
    finally:
        note_sizes("backup", sizes)
