"""Start-up of the window against a bare WebKitGTK window, under a private Xvfb.

Each run takes the time from just before the process is started until it
reports ready: for the program, the moment the page's first get_db_info call
is answered (seen by a preloaded probe); for the bare window, the moment the
same page has finished loading from disk. One second later it sums the
resident memory of the program and every process below it (web and network
processes), then ends it. The memory columns are that sum, not a peak.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
from contextlib import contextmanager

from pairs import Pair, Side

NAME = "window"
ORDER = 90


def start_display():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                               "-nolisten", "tcp"], pass_fds=[write],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        return server, ":" + f.readline().strip()


def tree(pid):
    parents = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            pass
    found, todo = [pid], [pid]
    while todo:
        current = todo.pop()
        for child, parent in parents.items():
            if parent == current:
                found.append(child)
                todo.append(child)
    return found


def rss_kilobytes(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                total += int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1))
        except (OSError, AttributeError):
            pass
    return total


def until_ready(command, env, timeout=30):
    """A Side.run: (seconds to ready, kilobytes of the process tree)."""
    def run():
        started = time.monotonic()
        proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, start_new_session=True)
        try:
            ready, _, _ = select.select([proc.stdout], [], [], timeout)
            line = proc.stdout.readline() if ready else ""
            if not line.startswith("ready "):
                raise RuntimeError(f"{command[0]} did not report ready")
            seconds = float(line.split()[1]) - started
            time.sleep(1)
            return seconds, rss_kilobytes(tree(proc.pid))
        finally:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=10)
    return run


@contextmanager
def pairs(bench):
    home = tempfile.mkdtemp(prefix="kelm-bench-window-")
    server, display = start_display()
    try:
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=f"{home}/data",
                   XDG_STATE_HOME=f"{home}/state", XDG_CACHE_HOME=f"{home}/cache")
        env.pop("WAYLAND_DISPLAY", None)

        # The same page on disk, its root-relative names made relative to it.
        page = os.path.join(home, "page")
        shutil.copytree(os.path.join(bench.build, "ui-dist"), page)
        index = os.path.join(page, "index.html")
        with open(index) as f:
            html = f.read().replace('"/', '"')
        with open(index, "w") as f:
            f.write(html)

        probe = os.path.join(bench.build, "bench", "window", "first-answer-probe.so")
        kelm = [os.path.join(bench.build, "kelm")]
        bare = [os.path.join(bench.build, "bench", "window", "bare-window"), "file://" + index]
        yield [Pair("start to first get_db_info answered",
                    Side("kelm", kelm, run=until_ready(kelm, dict(env, LD_PRELOAD=probe))),
                    Side("bare WebKitGTK window", bare, run=until_ready(bare, env)),
                    goal="≤ 1.2, memory ≤ 1.1")]
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(home, ignore_errors=True)
