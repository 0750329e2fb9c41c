"""write_backup_zip against zip -6 -r of the same documents, all cores and one.

On one core both sides are pinned to core 0 by taskset."""

import os
from contextlib import contextmanager

from backup_collection import collection
from pairs import Pair, Side, headless

NAME = "backup"
ORDER = 50


@contextmanager
def pairs(bench):
    c = bench.shared("backup-collection", collection)
    ours, theirs = os.path.join(c.work, "kelm.zip"), os.path.join(c.work, "info.zip")

    def prepare():
        for archive in (ours, theirs):
            if os.path.exists(archive):
                os.remove(archive)

    def pair(work, goal, pin=()):
        return Pair(work, headless("write_backup_zip", bench.build, c.home, c.backup_requests,
                                   os.path.join(c.work, "backup.out"), argv_prefix=pin),
                    Side("zip -6 -r", [*pin, "zip", "-6", "-r", "-q", theirs, "."], cwd=c.docs),
                    goal=goal, prepare=prepare)

    yield [pair(f"write_backup_zip, {os.cpu_count()} cores", "≤ 0.15"),
           pair("write_backup_zip, 1 core", "≤ 0.9", pin=("taskset", "-c", "0"))]
