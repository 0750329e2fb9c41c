"""The UI build: the exact set of output files and the script bundle."""

import os
import re
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "ui"))
sys.path.insert(0, str(ROOT / "src" / "lib"))
import build  # noqa: E402
import gen_migrations  # noqa: E402

ESBUILD = os.environ.get("KELM_ESBUILD", "/usr/bin/esbuild")


def files(folder):
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


class Build(unittest.TestCase):
    def setUp(self):
        self.work = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def migration_list(self, folder):
        """The page's generated migration list, written into `folder`."""
        listed = self.work / folder / "migration_list.js"
        gen_migrations.write_if_changed(listed, gen_migrations.generate_js(
            gen_migrations.read_migrations(ROOT / "src" / "lib" / "migrations")))
        return listed

    def built(self, out, migration_list):
        build.build(out, ESBUILD, migration_list)
        return files(out)

    def test_writes_exactly_the_embedded_files(self):
        out = self.work / "dist"
        stale = out / "old" / "leftover.js"
        stale.parent.mkdir(parents=True)
        stale.write_text("x")
        found = self.built(out, self.migration_list("gen"))
        self.assertEqual(sorted(found), sorted([build.BUNDLE, *build.COPIES]))
        self.assertEqual(len(found), 5)
        self.assertFalse((out / "old").exists())
        self.assertEqual(found["index.html"], (ROOT / "ui" / "index.html").read_bytes())

    def test_the_bundle_is_one_self_contained_module_and_the_same_from_any_build_folder(self):
        first = self.built(self.work / "a" / "dist", self.migration_list("a"))[build.BUNDLE]
        second = self.built(self.work / "b" / "dist", self.migration_list("b"))[build.BUNDLE]
        self.assertEqual(first, second)
        text = first.decode("utf-8")
        # A module left out of the bundle would stay behind as an import.
        self.assertEqual(re.findall(r"^\s*(?:import|export)\b.*$", text, re.M), [])
        for needle in ['"v6_rejected_at"', "function runMigrations(", '"/assets/icon-B86Bwi3M.png"',
                       'document.getElementById("root")']:
            self.assertIn(needle, text)

    def test_a_failed_bundle_reports_why_and_leaves_the_folder_as_it_was(self):
        out = self.work / "dist"
        before = self.built(out, self.migration_list("gen"))
        with self.assertRaisesRegex(build.BuildError, "(?s)esbuild failed:.*migration-list"):
            build.build(out, ESBUILD, self.work / "missing.js")
        self.assertEqual(files(out), before)
        with self.assertRaisesRegex(build.BuildError, "cannot run"):
            build.build(out, self.work / "no-esbuild", self.migration_list("gen"))


if __name__ == "__main__":
    unittest.main()
