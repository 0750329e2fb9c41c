"""Runs the benchmark pairs and ends with one table of all of them.

    run.py BUILD_DIR [--runs N] [--list] [NAME ...]

Each file bench/*/row_*.py is one row or a few rows of the table: it names
itself (NAME, the name to pick it by), places itself (ORDER) and provides
`pairs(bench)`, a context manager that makes its files, yields its pairs
and removes the files again. It imports `pairs` and the files beside it by
their plain names. Without names every row runs.
"""

import argparse
import contextlib
import glob
import importlib.util
import os
import shutil
import signal
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import pairs  # noqa: E402


class Bench:
    """What every row is given: the build folder, a scratch folder of its
    own, the number of runs, and files that several rows share."""

    def __init__(self, build, work, runs):
        self.build = build
        self.work = work
        self.runs = runs
        self._shared = contextlib.ExitStack()
        self._made = {}

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def shared(self, key, make):
        """The value of the context manager `make(bench)`, made once for every
        row that asks and undone at the end."""
        if key not in self._made:
            self._made[key] = self._shared.enter_context(make(self))
        return self._made[key]

    def close(self):
        self._shared.close()


def load_rows():
    rows = []
    for path in glob.glob(os.path.join(HERE, "*", "row_*.py")):
        if os.path.dirname(path) not in sys.path:
            sys.path.append(os.path.dirname(path))
        name = os.path.relpath(path, HERE).replace(os.sep, "_")[:-3]
        found = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        rows.append(module)
    return sorted(rows, key=lambda m: m.ORDER)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=int(os.environ.get("KELM_BENCH_RUNS", 5)))
    parser.add_argument("--list", action="store_true")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    rows = load_rows()
    if args.list:
        for row in rows:
            print(f"{row.NAME:10} {row.__doc__.strip().splitlines()[0]}")
        return
    unknown = set(args.names) - {row.NAME for row in rows}
    if unknown:
        sys.exit(f"no such row: {', '.join(sorted(unknown))} (see --list)")
    chosen = [row for row in rows if not args.names or row.NAME in args.names]

    # A run stopped from outside still removes its files.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix="kelm-bench-", dir=os.environ.get("TMPDIR", "/tmp"))
    bench = Bench(os.path.abspath(args.build), work, args.runs)
    results = []
    try:
        for row in chosen:
            with row.pairs(bench) as row_pairs:
                for pair in row_pairs:
                    print(f"{pair.work}: {pair.project.label} against {pair.tool.label}", flush=True)
                    result = pairs.measure(pair, args.runs)
                    pairs.report(result)
                    results.append(result)
    finally:
        bench.close()
        shutil.rmtree(work, ignore_errors=True)
    print()
    print(f"Median of {args.runs} runs each, the sides taking turns (lower ratio is better):")
    print(pairs.table(results))


if __name__ == "__main__":
    main()
