"""The UI build: the bundling rules and the exact set of output files."""

import os
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "ui"))
import build  # noqa: E402


class Bundling(unittest.TestCase):
    def test_drops_imports_and_export_lists_and_keeps_exported_declarations(self):
        source = "\n".join([
            'import { migrate } from "./data/migrations.js";',
            'import "./side-effect.js";',
            "export const migrations = [];",
            "export function run() {",
            '  return import("./later.js");',
            "}",
            "  export const nested = 1;",
            "export { run as start };",
            'export * from "./other.js";',
        ])
        self.assertEqual(build.strip_module("m.js", source), "\n".join([
            "// m.js",
            "const migrations = [];",
            "function run() {",
            '  return import("./later.js");',
            "}",
            "  export const nested = 1;",
        ]))

    def test_refuses_what_it_cannot_bundle(self):
        for source in ["export default function () {}", "import {\n  a,\n} from './a.js';"]:
            with self.subTest(source=source), self.assertRaises(build.BuildError):
                build.strip_module("m.js", source)


class Output(unittest.TestCase):
    def test_writes_exactly_the_embedded_files(self):
        with tempfile.TemporaryDirectory() as out:
            stale = Path(out, "old", "leftover.js")
            stale.parent.mkdir()
            stale.write_text("x")
            build.build(Path(out))
            found = sorted(p.relative_to(out).as_posix() for p in Path(out).rglob("*") if p.is_file())
            self.assertEqual(found, sorted([build.BUNDLE, *build.COPIES]))
            self.assertFalse(Path(out, "old").exists())
            self.assertEqual(len(build.COPIES) + 1, 5)


if __name__ == "__main__":
    unittest.main()
