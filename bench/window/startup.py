"""Times the window's start and weighs it, against a bare WebKitGTK window.

    startup.py BUILD_DIR [RUNS]

Each run starts a program under a private Xvfb and takes the time from just
before the process is started until it reports ready: for the program, the
moment the page's first get_db_info call is answered (seen by a preloaded
probe); for the bare window, the moment the same page has finished loading
from disk. One second later it sums the resident memory of the program and
every process below it (web and network processes), then ends it. The first
run of each warms the caches and is not counted; the two take turns, and
the medians are printed.
"""

import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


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


def rss_bytes(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                total += int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1)) * 1024
        except (OSError, AttributeError):
            pass
    return total


def one_run(command, env, timeout=30):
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
        memory = rss_bytes(tree(proc.pid))
        return seconds, memory
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=10)


def report(name, results):
    times, memory = zip(*results)
    print(f"{name}: start {statistics.median(times) * 1000:.0f} ms median "
          f"(min {min(times) * 1000:.0f}, max {max(times) * 1000:.0f}, {len(times)} runs), "
          f"memory {statistics.median(memory) / 2**20:.0f} MiB RSS of all its processes")


def compare(programs, runs):
    """Runs the programs in turn, so that a busy machine weighs on each alike."""
    for _, command, env in programs:
        one_run(command, env)
    results = {name: [] for name, _, _ in programs}
    for _ in range(runs):
        for name, command, env in programs:
            results[name].append(one_run(command, env))
    for name, _, _ in programs:
        report(name, results[name])


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    home = tempfile.mkdtemp(prefix="kelm-bench-")
    server, display = start_display()
    try:
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=f"{home}/data",
                   XDG_STATE_HOME=f"{home}/state", XDG_CACHE_HOME=f"{home}/cache")
        env.pop("WAYLAND_DISPLAY", None)

        # The same page on disk, its root-relative names made relative to it.
        page = os.path.join(home, "page")
        shutil.copytree(os.path.join(build, "ui-dist"), page)
        index = os.path.join(page, "index.html")
        with open(index) as f:
            html = f.read().replace('"/', '"')
        with open(index, "w") as f:
            f.write(html)

        probe = os.path.join(build, "bench", "window", "first-answer-probe.so")
        compare([
            ("kelm (first get_db_info answered)", [os.path.join(build, "kelm")],
             dict(env, LD_PRELOAD=probe)),
            ("bare WebKitGTK window (same page loaded from disk)",
             [os.path.join(build, "bench", "window", "bare-window"), "file://" + index], env),
        ], runs)
    finally:
        server.terminate()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
