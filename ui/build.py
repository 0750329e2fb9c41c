#!/usr/bin/env python3
"""Builds the web UI's output folder: exactly the files the program embeds.

    build.py OUT_DIR

The script bundle is the ES modules listed in modules.txt, concatenated in
order, with their import lines dropped and the `export` keyword removed, so
that every module's top-level names land in one module scope.
"""

import re
import sys
from pathlib import Path

UI = Path(__file__).resolve().parent
ICONS = UI.parent / "icons"

BUNDLE = "assets/index-DujmG4z_.js"
COPIES = {
    "index.html": UI / "index.html",
    "assets/index-Cx6tOB0X.css": UI / "src" / "styles.css",
    "icon.svg": ICONS / "icon.svg",
    "assets/icon-B86Bwi3M.png": ICONS / "512x512.png",
}

# Static imports only: a dynamic import( at a line start stays.
IMPORT = re.compile(r"^import[\s{*\"']")
# export { a, b }; and re-exports name things that are in the bundle already.
EXPORT_NAMES = re.compile(r"^export\s*(\*|\{[^}]*\})(\s*from\s*\S+)?\s*;?\s*$")
EXPORT = re.compile(r"^export\s+")


class BuildError(Exception):
    pass


def listed_modules():
    lines = (UI / "modules.txt").read_text(encoding="utf-8").splitlines()
    return [line.strip() for line in lines if line.strip() and not line.lstrip().startswith("#")]


def strip_module(name, text):
    out = [f"// {name}"]
    for number, line in enumerate(text.splitlines(), 1):
        where = f"{name}:{number}"
        if IMPORT.match(line):
            if not line.rstrip().endswith(";"):
                raise BuildError(f"{where}: an import must fit on one line ending in ';'")
            continue
        if EXPORT_NAMES.match(line):
            continue
        if re.match(r"^export\s+default\b", line):
            raise BuildError(f"{where}: export default has no name to keep in the bundle")
        out.append(EXPORT.sub("", line, count=1))
    return "\n".join(out)


def bundle():
    parts = [strip_module(name, (UI / name).read_text(encoding="utf-8")) for name in listed_modules()]
    return ("\n\n".join(parts) + "\n").encode("utf-8")


def build(out_dir):
    files = {BUNDLE: bundle()}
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
    if len(sys.argv) != 2:
        sys.exit("usage: build.py OUT_DIR")
    try:
        build(Path(sys.argv[1]))
    except (BuildError, OSError) as e:
        sys.exit(f"ui build: {e}")


if __name__ == "__main__":
    main()
