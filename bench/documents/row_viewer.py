"""viewerdoc answers of a 100 MB document against cat of the same file.

The program's side is viewer-fetch: it asks the viewer scheme for the
document as the window does (the real handler, on its own thread) and reads
each answer's body from the stream the web view would read, writing it to
/dev/null in pieces of cat's size; cat writes the file to /dev/null too.
Each process asks ten times, one answer after the other, and cat reads the
file ten times: what the user waits for is the answer, not the start of a
process that loads GIO, which the window has loaded long before.
"""

import os
from contextlib import contextmanager

from pairs import Pair, Side, random_file

NAME = "viewer"
ORDER = 20
TIMES = 10


@contextmanager
def pairs(bench):
    home = bench.folder("viewer")
    copy = random_file(os.path.join(home, "kelm-app", "viewer-cache", "1", "Viewer copy.pdf"),
                       100 * 1000 * 1000)
    env = dict(os.environ, XDG_DATA_HOME=home)
    yield [Pair("viewerdoc answer, 100 MB",
                Side("viewer-fetch", [os.path.join(bench.build, "viewer-fetch"),
                                      "viewerdoc://localhost/1/Viewer%20copy.pdf", str(TIMES)],
                     env=env),
                Side("cat", ["cat"] + [copy] * TIMES), goal="≤ 1.2")]
