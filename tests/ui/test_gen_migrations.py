"""The migration generator: what it refuses, and that both copies carry the
files' bytes unchanged."""

import ast
import json
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "src" / "lib"))
import gen_migrations  # noqa: E402

# Every kind of byte the escaping has to carry over.
AWKWARD = 'SELECT "a\\b", \'tab\there\', \'caf\u00e9 \U0001f600\'\r\nFROM t -- done\n\n  '


class Splitting(unittest.TestCase):
    def test_a_semicolon_only_between_statements(self):
        accepted = [
            "CREATE TABLE t (x TEXT DEFAULT 'it''s');\nSELECT 1;",
            "-- a comment, no semicolon\nSELECT \"a\"\"b\", [c], `d` FROM t",
            "SELECT 1 /* a block\n comment */; SELECT 2 -- at the end",
        ]
        for text in accepted:
            with self.subTest(text=text):
                gen_migrations.check_split_safe("m.sql", text)

        refused = [
            ("SELECT 'a;b'", 1, "semicolon"),
            ("SELECT 1;\n\nSELECT 'it''s; here'", 3, "semicolon"),
            ('SELECT "a;b"', 1, "semicolon"),
            ("SELECT `a;b`", 1, "semicolon"),
            ("SELECT [a;b]", 1, "semicolon"),
            ("SELECT 1; -- then;\nSELECT 2", 1, "semicolon"),
            ("SELECT 1 /* one\n; */", 2, "semicolon"),
            ("SELECT 'open\n", 1, "not closed"),
            ("SELECT 1 /* open", 1, "not closed"),
        ]
        for text, line, reason in refused:
            with self.subTest(text=text), self.assertRaisesRegex(
                    gen_migrations.SourceError, f"^m\\.sql:{line}: .*{reason}"):
                gen_migrations.check_split_safe("m.sql", text)


class Reading(unittest.TestCase):
    def folder(self, files):
        root = Path(self.enterContext(tempfile.TemporaryDirectory()))
        for name, data in files.items():
            (root / name).write_bytes(data)
        return root

    def test_versions_come_from_the_names_in_numeric_order(self):
        folder = self.folder({"10_later.sql": b"B", "0009_v9_first.sql": b"\nA;\n",
                              "README.md": b"not a migration"})
        self.assertEqual(gen_migrations.read_migrations(folder),
                         [(9, "v9_first", "\nA;\n"), (10, "later", "B")])

    def test_refuses_a_folder_it_cannot_read_as_one_list(self):
        cases = [
            ({"1-init.sql": b"A"}, "named VERSION_DESCRIPTION"),
            ({"1_Init.sql": b"A"}, "named VERSION_DESCRIPTION"),
            ({"1_a.sql": b"A", "0001_b.sql": b"B"}, "version 1 is also"),
            ({"1_a.sql": b"\xff"}, "not UTF-8"),
            ({"1_a.sql": b"A\0"}, "NUL"),
            ({"1_a.sql": b"SELECT ';'"}, "semicolon"),
            ({"README.md": b""}, "no migrations"),
        ]
        for files, reason in cases:
            with self.subTest(files=files), self.assertRaisesRegex(gen_migrations.SourceError, reason):
                gen_migrations.read_migrations(self.folder(files))


class Output(unittest.TestCase):
    def test_the_cpp_literal_holds_the_bytes(self):
        # The literal's escapes (\n, \", \\, three-digit octal) mean the same
        # in a Python bytes literal.
        pieces = gen_migrations.cpp_literal(AWKWARD).split("\n")
        decoded = b"".join(ast.literal_eval("b" + piece.strip()) for piece in pieces)
        self.assertEqual(decoded, AWKWARD.encode("utf-8"))
        self.assertTrue(all(piece.isascii() for piece in pieces))

    @unittest.skipIf(shutil.which("node") is None, "needs Node")
    def test_the_js_module_holds_the_text(self):
        with tempfile.TemporaryDirectory() as work:
            module = Path(work, "list.mjs")
            module.write_text(gen_migrations.generate_js([(1, "init", AWKWARD), (2, "empty", "")]))
            shown = subprocess.run(
                ["node", "--input-type=module", "-e",
                 f"import {{ migrations }} from {json.dumps(module.as_uri())};"
                 "console.log(JSON.stringify(migrations));"],
                capture_output=True, text=True, check=True).stdout
        self.assertEqual(json.loads(shown), [{"version": 1, "description": "init", "sql": AWKWARD},
                                             {"version": 2, "description": "empty", "sql": ""}])


if __name__ == "__main__":
    unittest.main()
