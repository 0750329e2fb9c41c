"""prepare_backup_import of the program's own backup against unzip of it."""

import os
import shutil
from contextlib import contextmanager

from backup_collection import collection
from pairs import Pair, Side, headless

NAME = "import"
ORDER = 70


@contextmanager
def pairs(bench):
    c = bench.shared("backup-collection", collection)
    staging = os.path.join(c.home, "data", "kelm-app", ".import-staging")
    unzipped = os.path.join(c.work, "unzipped")

    def prepare():
        for folder in (staging, unzipped):
            shutil.rmtree(folder, ignore_errors=True)

    yield [Pair("prepare_backup_import",
                headless("prepare_backup_import", bench.build, c.home, c.import_requests,
                         os.path.join(c.work, "import.out")),
                Side("unzip", ["unzip", "-q", c.archive, "-d", unzipped]), goal="≤ 0.7",
                prepare=prepare)]
