"""attach_document as the page sends it, one whole kelm-headless process per
call, against `cp` of the same file into the same folder.

Usage: attach_vs_cp.py <kelm-headless> <source file> <data home> <runs>

Both copies are removed, and the disk flushed, before each run and outside
its timing; the two sides alternate, after one warm-up run each. Prints, for
each side, the median and the fastest and slowest run in milliseconds, then
the ratio of the medians.
"""

import json
import os
import statistics
import subprocess
import sys
import time

headless, source, home, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
folder = os.path.join(home, "kelm-app", "documents", "1")
env = dict(os.environ, XDG_DATA_HOME=home)
request = json.dumps({"id": 1, "cmd": "attach_document",
                      "args": {"applicationId": 1, "srcPath": source}}) + "\n"


def attach():
    done = subprocess.run([headless], input=request, capture_output=True, text=True, env=env)
    if '"ok":true' not in done.stdout:
        sys.exit(f"attach_document failed: {done.stdout}{done.stderr}")


def cp():
    subprocess.run(["cp", source, os.path.join(folder, "cp-copy.bin")], check=True)


def timed(side):
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    os.sync()
    start = time.perf_counter()
    side()
    return (time.perf_counter() - start) * 1000


times = {attach: [], cp: []}
for run in range(runs + 1):
    for side in times:
        ms = timed(side)
        if run > 0:
            times[side].append(ms)
for side, label in ((attach, "attach_document"), (cp, "cp")):
    t = times[side]
    print(f"{label + ', 1 GiB:':26}{statistics.median(t):9.1f} ms   (fastest {min(t):.1f}, slowest {max(t):.1f}, "
          f"{len(t)} runs)")
print(f"{'ratio attach / cp:':26}{statistics.median(times[attach]) / statistics.median(times[cp]):9.2f}")
