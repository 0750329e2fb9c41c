#!/usr/bin/env python3
"""Builds the web UI's output folder: exactly the files the program embeds.

    build.py OUT_DIR ESBUILD MIGRATION_LIST

The script bundle is esbuild's bundle of src/main.js and every module it
imports, as one ES module; the name "migration-list" stands for the
generated module MIGRATION_LIST. The other files are copied.
"""

import subprocess
import sys
from pathlib import Path

UI = Path(__file__).resolve().parent
ICONS = UI.parent / "icons"

BUNDLE = "assets/index-DujmG4z_.js"
ENTRY = UI / "src" / "main.js"
COPIES = {
    "index.html": UI / "index.html",
    "assets/index-Cx6tOB0X.css": UI / "src" / "styles.css",
    "icon.svg": ICONS / "icon.svg",
    "assets/icon-B86Bwi3M.png": ICONS / "512x512.png",
}


class BuildError(Exception):
    pass


def bundle(esbuild, migration_list):
    """The script bundle's bytes.

    esbuild runs in the generated module's folder: the comment it writes
    above each module names the module's path from there, so every build
    folder beside the sources gets the same bytes. A warning fails the build,
    like a compiler's.
    """
    migration_list = Path(migration_list).resolve()
    command = [str(esbuild), str(ENTRY), "--bundle", "--format=esm", "--log-level=warning",
               f"--alias:migration-list={migration_list}"]
    try:
        ran = subprocess.run(command, cwd=migration_list.parent, capture_output=True,
                             stdin=subprocess.DEVNULL, check=False)
    except OSError as e:
        raise BuildError(f"cannot run {esbuild}: {e}") from None
    if ran.returncode != 0 or ran.stderr:
        raise BuildError(f"esbuild failed:\n{ran.stderr.decode('utf-8', 'replace').rstrip()}")
    return ran.stdout


def build(out_dir, esbuild, migration_list):
    # Everything is read before anything is written: a failed build leaves
    # the folder as it was.
    files = {BUNDLE: bundle(esbuild, migration_list)}
    for name, source in COPIES.items():
        files[name] = source.read_bytes()
    out_dir.mkdir(parents=True, exist_ok=True)
    for stale in sorted(out_dir.rglob("*"), reverse=True):
        name = stale.relative_to(out_dir).as_posix()
        if stale.is_file() and name not in files:
            stale.unlink()
        elif stale.is_dir() and not any(n.startswith(name + "/") for n in files):
            stale.rmdir()
    for name, data in files.items():
        target = out_dir / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: build.py OUT_DIR ESBUILD MIGRATION_LIST")
    try:
        build(Path(sys.argv[1]), sys.argv[2], sys.argv[3])
    except (BuildError, OSError) as e:
        sys.exit(f"ui build: {e}")


if __name__ == "__main__":
    main()
