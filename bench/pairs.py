"""Times pairs of whole processes the same way: the program against the public
tool that does the same work.

Every side is a process started from here and timed from just before it is
started until it has been waited for. Its peak resident memory is what GNU
time reports for it: a child of this interpreter would inherit the
interpreter's own peak in its count, a child of time only time's small one
(both sides alike, and time's start is in both sides' times). Each side runs
once to warm the caches, untimed; then the two take turns, the one that goes
first changing every round, `runs` times each. Before every run of either
side the pair's `prepare` removes what earlier runs left (the outputs of both
sides), outside the timing, so that no side works among the other's dirty
pages. The median counts; the fastest and slowest runs are printed beside it.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Optional


@dataclass
class Side:
    """One process: the command, its environment, where its input comes from
    and where its output goes (/dev/null unless named)."""

    label: str
    argv: list
    env: Optional[dict] = None
    cwd: Optional[str] = None
    stdin: Optional[str] = None
    stdout: Optional[str] = None
    # Called with the finished run's output file (or None) to refuse a run
    # that did not do the work; raises on failure.
    check: Optional[Callable[[Optional[str]], None]] = None
    # A measurement of its own instead of the process's whole life: returns
    # (seconds, kilobytes).
    run: Optional[Callable[[], tuple]] = None


@dataclass
class Pair:
    work: str
    project: Side
    tool: Side
    goal: str = ""
    prepare: Callable[[], None] = lambda: None


@dataclass
class Result:
    pair: Pair
    times: dict = field(default_factory=dict)
    memory: dict = field(default_factory=dict)

    def median(self, side):
        return statistics.median(self.times[side])

    def ratio(self):
        return self.median("project") / self.median("tool")

    def memory_ratio(self):
        return statistics.median(self.memory["project"]) / statistics.median(self.memory["tool"])


def run_side(side):
    """One run of a side: (wall seconds, peak resident kilobytes)."""
    if side.run:
        return side.run()
    stdin = open(side.stdin, "rb") if side.stdin else subprocess.DEVNULL
    stdout = open(side.stdout, "wb") if side.stdout else subprocess.DEVNULL
    with tempfile.TemporaryFile() as stderr, tempfile.NamedTemporaryFile("r") as peak:
        try:
            started = time.perf_counter()
            returncode = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak.name, *side.argv],
                                         env=side.env, cwd=side.cwd, stdin=stdin, stdout=stdout,
                                         stderr=stderr)
            seconds = time.perf_counter() - started
        finally:
            for f in (stdin, stdout):
                if f is not subprocess.DEVNULL:
                    f.close()
        if returncode != 0:
            stderr.seek(0)
            errors = stderr.read().decode(errors="replace").strip()
            raise RuntimeError(f"{side.label} exited {returncode}: {errors[-2000:]}")
        kilobytes = int(peak.read().split()[-1])
    if side.check:
        side.check(side.stdout)
    return seconds, kilobytes


def settle(pair):
    """Removes what earlier runs left and writes back whatever else is dirty,
    so that no run pays for the write-back of another's pages."""
    pair.prepare()
    os.sync()


def measure(pair, runs):
    result = Result(pair, {"project": [], "tool": []}, {"project": [], "tool": []})
    sides = [("project", pair.project), ("tool", pair.tool)]
    for _, side in sides:
        settle(pair)
        run_side(side)
    for round_ in range(runs):
        for name, side in sides if round_ % 2 == 0 else reversed(sides):
            settle(pair)
            seconds, kilobytes = run_side(side)
            result.times[name].append(seconds)
            result.memory[name].append(kilobytes)
    pair.prepare()
    return result


def seconds_text(values):
    return f"{statistics.median(values):.3f} s ({min(values):.3f}–{max(values):.3f})"


def report(result):
    """The lines of one pair, printed as soon as it is measured."""
    pair = result.pair
    for name, side in [("project", pair.project), ("tool", pair.tool)]:
        print(f"  {side.label:>22}: {seconds_text(result.times[name])}, "
              f"peak {statistics.median(result.memory[name]) / 1024:.0f} MB", flush=True)
    print(f"  {'ratio':>22}: {result.ratio():.2f}", flush=True)


def table(results):
    """One table of every pair measured: the medians, their ratio, the goal
    and the peak memory of each side."""
    rows = [("Work", "Project s", "Tool", "Tool s", "Ratio", "Goal", "Project MB", "Tool MB",
             "MB ratio")]
    for r in results:
        rows.append((r.pair.work, f"{r.median('project'):.3f}", r.pair.tool.label,
                     f"{r.median('tool'):.3f}", f"{r.ratio():.2f}", r.pair.goal,
                     f"{statistics.median(r.memory['project']) / 1024:.0f}",
                     f"{statistics.median(r.memory['tool']) / 1024:.0f}", f"{r.memory_ratio():.2f}"))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    lines = []
    for n, row in enumerate(rows):
        cells = [c.ljust(w) if i in (0, 2, 5) else c.rjust(w) for i, (c, w) in enumerate(zip(row, widths))]
        lines.append("| " + " | ".join(cells) + " |")
        if n == 0:
            lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def headless(label, build, home, requests, output, argv_prefix=()):
    """kelm-headless answering the requests of a JSON-lines file, with its
    own per-user folders under `home`; a run whose answer is a failure is
    refused."""
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_STATE_HOME=os.path.join(home, "state"), HOME=home)

    def answered(path):
        with open(path) as f:
            for line in f:
                if json.loads(line).get("ok") is not True:
                    raise RuntimeError(f"{label} failed: {line.strip()[:300]}")

    return Side(label, [*argv_prefix, os.path.join(build, "kelm-headless")], env=env,
                stdin=requests, stdout=output, check=answered)


def write_requests(path, requests):
    """A JSON-lines file of calls for kelm-headless."""
    with open(path, "w") as f:
        for i, (cmd, args) in enumerate(requests):
            f.write(json.dumps({"id": i, "cmd": cmd, "args": args}) + "\n")
    return path


def note(text):
    print(text, file=sys.stderr, flush=True)


def keeping_size(side, path, sizes):
    """The side, keeping in `sizes` under its label the size of the file it
    writes at `path`, after every run."""
    checked = side.check

    def check(output):
        if checked:
            checked(output)
        sizes[side.label] = os.path.getsize(path)

    side.check = check
    return side


def note_sizes(work, sizes):
    if sizes:
        note(f"{work}: " + ", ".join(f"{label} {size:,} bytes" for label, size in sizes.items()))


def random_file(path, size):
    """A file of `size` random bytes, its folders made first."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        subprocess.run(["head", "-c", str(size), "/dev/urandom"], stdout=f, check=True)
    return path
