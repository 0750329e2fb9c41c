"""export_folder_archive of the collection against cp -r of its documents."""

import os
import shutil
from contextlib import contextmanager

from backup_collection import collection
from pairs import Pair, Side, headless

NAME = "export"
ORDER = 30


@contextmanager
def pairs(bench):
    c = bench.shared("backup-collection", collection)
    copied = os.path.join(c.work, "cp")

    def prepare():
        for folder in (c.export_dir, copied):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)

    yield [Pair(f"export_folder_archive, {len(c.stored)} files",
                headless("export_folder_archive", bench.build, c.home, c.export_requests,
                         os.path.join(c.work, "export.out")),
                Side("cp -r", ["cp", "-r", c.docs, copied]), goal="≤ 1.1", prepare=prepare)]
