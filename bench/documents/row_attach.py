"""attach_document of a 1 GiB file against cp of the same file and a flush of
the copy: the reply confirms a document that is on the disk."""

import os
import shutil
from contextlib import contextmanager

from pairs import Pair, Side, headless, note, random_file, write_requests

NAME = "attach"
ORDER = 10


@contextmanager
def pairs(bench):
    work = bench.folder("attach")
    note("attach: writing a 1 GiB file")
    source = random_file(os.path.join(work, "picked", "source.bin"), 1 << 30)
    home = os.path.join(work, "home")
    requests = write_requests(os.path.join(work, "attach.jsonl"),
                              [("attach_document", {"applicationId": 1, "srcPath": source})])
    stored = os.path.join(home, "data", "kelm-app", "documents", "1")
    copied = os.path.join(work, "cp", "source.bin")
    os.makedirs(os.path.dirname(copied))

    def prepare():
        # Each side keeps its copy until the next run of either removes it.
        shutil.rmtree(stored, ignore_errors=True)
        if os.path.exists(copied):
            os.remove(copied)

    yield [Pair("attach_document, 1 GiB",
                headless("attach_document", bench.build, home, requests,
                         os.path.join(work, "answer.jsonl")),
                Side("cp + sync", ["sh", "-c", 'cp "$1" "$2" && sync "$2"', "sh", source, copied]),
                goal="≤ 1.05", prepare=prepare)]
