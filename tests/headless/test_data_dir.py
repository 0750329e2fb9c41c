"""The data folder as the page sees it: the start-up choice from config.json,
the connection string, switching folders and copying the data along."""

import json
import ntpath
import os
import posixpath
import shutil
import sqlite3
import unittest

from harness import WINEPREFIX, SessionTest, program_path, raw_value

PLATFORMS = ("linux", "windows")

# The program's own path rules: on the Windows build its paths are Windows
# paths, joined with "\\".
SEP = "\\" if WINEPREFIX else "/"
program_join = (ntpath if WINEPREFIX else posixpath).join

NULL_CONFIG = b'{\n  "custom_data_dir": null\n}'


def nested(levels):
    return b"[" * levels + b"]" * levels


def config_bytes(folder):
    return b'{\n  "custom_data_dir": ' + json.dumps(folder, ensure_ascii=False).encode() + b"\n}"


def db_info(path):
    """The compact JSON text get_db_info answers for a folder other than the default."""
    return json.dumps({"connection_string": "sqlite:" + path, "needs_js_migrations": True},
                      separators=(",", ":"), ensure_ascii=False)


DEFAULT_DB_INFO = '{"connection_string":"sqlite:jobs.db","needs_js_migrations":false}'

# The system's own texts of the Windows build's failures, as wine words them.
WINDOWS_ALREADY_EXISTS = "File already exists. (os error 183)"
WINDOWS_ACCESS_DENIED = "Access denied. (os error 5)"


def put(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(root):
    """Every file below root, relative, with its bytes."""
    out = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            out[os.path.relpath(path, root)] = read(path)
    return out


class DataDirTest(SessionTest):
    """Paths of this machine for the files, their program names for the calls."""

    def setUp(self):
        super().setUp()
        self.config = os.path.join(self.s.default_folder, "config.json")
        self.elsewhere = os.path.join(self.s.root, "elsewhere")
        self.p_elsewhere = program_path(self.elsewhere)

    def assertNothingCreated(self):
        # Windows names the roaming folder only when it exists: the session
        # makes it beforehand.
        if WINEPREFIX:
            self.assertEqual(os.listdir(self.s.data_home), [])
        else:
            self.assertFalse(os.path.exists(self.s.data_home))

    def write_config(self, data):
        put(self.config, data)

    def start(self, *requests):
        """Answers of one run in order, the run checked to end cleanly."""
        answers, proc = self.s.run([{"cmd": cmd, "args": args} for cmd, args in requests])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return [answers[i] for i in range(len(requests))]

    def current(self):
        data_dir, info = self.start(("get_data_dir", {}), ("get_db_info", {}))
        self.assertOk(data_dir)
        self.assertOk(info)
        return data_dir["value"], raw_value(info)


class StartUpChoice(DataDirTest):
    def test_without_config_the_default_folder_and_nothing_is_created(self):
        self.assertEqual(self.current(), (self.s.default_dir, DEFAULT_DB_INFO))
        self.assertNothingCreated()

    def test_config_variants(self):
        chosen = program_join(self.p_elsewhere, "Jobs")
        cases = [
            ("null, 29 bytes", NULL_CONFIG, None),
            ("absolute", config_bytes(chosen), chosen),
            ("further member", b'{"custom_data_dir": %s, "other": {"x": [1, 2]}}' % json.dumps(chosen).encode(),
             chosen),
            ("one-element array", b"[%s]" % json.dumps(chosen).encode(), chosen),
            ("trailing separator", config_bytes(chosen + "/"), chosen + "/"),
            ("white space around", b" \r\n\t" + config_bytes(chosen) + b"\n\n", chosen),
            ("key twice", b'{"custom_data_dir": %s, "custom_data_dir": %s}' % (
                json.dumps(chosen).encode(), json.dumps(chosen).encode()), None),
            ("other letter case", b'{"Custom_Data_Dir": %s}' % json.dumps(chosen).encode(), None),
            ("number", b'{"custom_data_dir": 5}', None),
            ("trailing comma", b'{"custom_data_dir": %s,}' % json.dumps(chosen).encode(), None),
            ("second value", config_bytes(chosen) + b" {}", None),
            ("byte-order mark", b"\xef\xbb\xbf" + config_bytes(chosen), None),
            ("NUL after the array", b"[%s]\0junk" % json.dumps(chosen).encode(), None),
            ("NUL after the object", config_bytes(chosen) + b"\0", None),
            ("NUL among the white space", config_bytes(chosen) + b"\n\0\n", None),
            ("other control character after", config_bytes(chosen) + b"\x0b", None),
            ("comment after", config_bytes(chosen) + b" // note", None),
            ("further member nested to the limit",
             b'{"custom_data_dir": %s, "other": %s}' % (json.dumps(chosen).encode(), nested(511)),
             chosen),
            ("further member nested beyond the limit",
             b'{"custom_data_dir": %s, "other": %s}' % (json.dumps(chosen).encode(), nested(512)),
             None),
            ("nested far beyond the limit",
             b'{"custom_data_dir": %s, "other": %s}' % (json.dumps(chosen).encode(), nested(100_000)),
             None),
            ("two-element array", b'[%s, null]' % json.dumps(chosen).encode(), None),
            ("empty array", b"[]", None),
            ("bare string", json.dumps(chosen).encode(), None),
            ("not UTF-8", b'{"custom_data_dir": "/x\xff"}', None),
            ("empty file", b"", None),
            ("relative", config_bytes("Data"), None),
            ("drive-relative", config_bytes("C:Data"), None),
            ("root-relative", config_bytes("\\Data"), None),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                self.write_config(data)
                data_dir, info = self.current()
                if expected is None:
                    self.assertEqual((data_dir, info), (self.s.default_dir, DEFAULT_DB_INFO))
                else:
                    self.assertEqual((data_dir, info), (expected, db_info(program_join(expected, "jobs.db"))))
                self.assertEqual(read(self.config), data, "config.json is never rewritten at start-up")
        self.assertFalse(os.path.exists(self.elsewhere), "a chosen folder is not created at start-up")

    def test_unreadable_config_yields_the_default_folder(self):
        os.makedirs(self.config)
        self.assertEqual(self.current(), (self.s.default_dir, DEFAULT_DB_INFO))

    @unittest.skipIf(WINEPREFIX, "Windows has neither FIFOs nor /dev/zero")
    def test_a_config_that_is_no_regular_file_fails_at_once(self):
        chosen = program_join(self.p_elsewhere, "Jobs")
        cases = [
            ("FIFO", lambda: os.mkfifo(self.config)),
            ("link to /dev/zero", lambda: os.symlink("/dev/zero", self.config)),
            ("link to a FIFO", lambda: (os.mkfifo(self.config + ".fifo"),
                                        os.symlink(self.config + ".fifo", self.config))),
        ]
        for name, make in cases + [("regular file", lambda: self.write_config(config_bytes(chosen)))]:
            with self.subTest(name):
                shutil.rmtree(self.s.default_folder, ignore_errors=True)
                os.makedirs(self.s.default_folder)
                make()
                # Would block (or read forever) if the file were opened as it is.
                answers, proc = self.s.run([{"cmd": "get_data_dir", "args": {}}], timeout=30)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertOk(answers[0], chosen if name == "regular file" else self.s.default_dir)

    def test_a_config_beyond_the_size_limit_yields_the_default_folder(self):
        chosen = program_join(self.p_elsewhere, "Jobs")
        # Valid as a record: only its size refuses it.
        head = b'{"custom_data_dir": %s, "pad": "' % json.dumps(chosen).encode()
        padded = lambda n: head + b"x" * (n - len(head) - 2) + b'"}'
        for size, expected in [(1 << 20, chosen), ((1 << 20) + 1, self.s.default_dir),
                               (64 << 20, self.s.default_dir)]:
            with self.subTest(size=size):
                self.write_config(padded(size))
                self.assertEqual(os.path.getsize(self.config), size)
                self.assertEqual(self.current()[0], expected)

    @unittest.skipIf(WINEPREFIX, "wine names the roaming folder whatever it is set to, "
                                 "creating it when missing")
    def test_without_a_per_user_folder_the_program_stops(self):
        for name, env in [("both relative", {"XDG_DATA_HOME": "data", "HOME": "home"}),
                          ("neither set", {})]:
            with self.subTest(name):
                full = {k: v for k, v in self.s.env().items() if k not in ("XDG_DATA_HOME", "HOME")}
                answers, proc = self.s.run([{"cmd": "get_data_dir", "args": {}}], env=full | env)
                self.assertEqual(proc.returncode, 101)
                self.assertIn("app_data_dir unavailable", proc.stderr)
                self.assertEqual(len(answers), 0)


class DbInfo(DataDirTest):
    def test_the_default_folder_written_differently_is_still_the_default(self):
        d = self.s.default_dir
        leaf = SEP + "kelm-app"
        for written in [d + "/", d.replace(leaf, SEP + leaf), d.replace(leaf, SEP + "." + leaf)]:
            with self.subTest(written):
                self.write_config(config_bytes(written))
                self.assertEqual(self.current(), (written, DEFAULT_DB_INFO))

    def test_other_folders_name_their_database_by_full_path(self):
        d, elsewhere = self.s.default_dir, self.p_elsewhere
        # On Windows the backslash separates too.
        quoted = "back\\slash \"q\" caf\u00e9"
        cases = [
            (d.replace("kelm-app", "Kelm-app"), d.replace("kelm-app", "Kelm-app") + SEP + "jobs.db"),
            (d + SEP + ".." + SEP + "kelm-app", d + SEP + ".." + SEP + "kelm-app" + SEP + "jobs.db"),
            (elsewhere + SEP, elsewhere + SEP + "jobs.db"),
            (elsewhere + SEP + quoted, elsewhere + SEP + quoted + SEP + "jobs.db"),
        ]
        for folder, database in cases:
            with self.subTest(folder):
                self.write_config(config_bytes(folder))
                self.assertEqual(self.current(), (folder, db_info(database)))
        raw = self.current()[1]
        self.assertIn(json.dumps(quoted + SEP + "jobs.db", ensure_ascii=False)[1:], raw)

    def test_extra_keys_and_injected_names_are_ignored(self):
        args = {"state": 5, "app": "x", "other": [1]}
        info, data_dir, default = self.start(("get_db_info", args), ("get_data_dir", args),
                                             ("get_default_data_dir", args))
        self.assertEqual(raw_value(info), DEFAULT_DB_INFO)
        self.assertOk(data_dir, self.s.default_dir)
        self.assertOk(default, self.s.default_dir)

    def test_default_folder_stays_the_default_while_another_is_current(self):
        self.write_config(config_bytes(self.p_elsewhere))
        self.assertOk(self.s.call("get_default_data_dir"), self.s.default_dir)


class SetDataDir(DataDirTest):
    def test_bad_input_is_refused_and_changes_nothing(self):
        self.write_config(NULL_CONFIG)
        cases = [
            ({"newDir": "Data"}, "path must be absolute"),
            ({"newDir": "C:Data"}, "path must be absolute"),
            ({"newDir": "./x"}, "path must be absolute"),
            ({"newDir": ""}, "path must be absolute"),
            ({}, "invalid args `newDir` for command `set_data_dir`: command set_data_dir missing required key newDir"),
            ({"newdir": "/x"},
             "invalid args `newDir` for command `set_data_dir`: command set_data_dir missing required key newDir"),
            ({"newDir": None}, "invalid args `newDir` for command `set_data_dir`: invalid type: null, expected a string"),
            ({"newDir": 5}, "invalid args `newDir` for command `set_data_dir`: invalid type: integer `5`, expected a string"),
            ({"newDir": [self.p_elsewhere]},
             "invalid args `newDir` for command `set_data_dir`: invalid type: sequence, expected a string"),
        ]
        before = tree(self.s.root)
        for args, text in cases:
            with self.subTest(args=args):
                set_dir, data_dir = self.start(("set_data_dir", args), ("get_data_dir", {}))
                self.assertFails(set_dir, text)
                self.assertOk(data_dir, self.s.default_dir)
        self.assertEqual(tree(self.s.root), before)
        self.assertEqual(sorted(os.listdir(self.s.root)), ["data", "state"] if WINEPREFIX else ["data"])

    def test_a_custom_folder_is_recorded_created_and_chosen_next_time(self):
        # Windows names hold no double quote, and its backslash separates.
        name = "Jobs caf\u00e9" if WINEPREFIX else "Jobs \"q\" \\ caf\u00e9"
        folder = os.path.join(self.elsewhere, "deep", name)
        chosen = program_path(folder)
        put(os.path.join(folder, "jobs.db"), b"existing database")
        set_dir, data_dir, info = self.start(("set_data_dir", {"newDir": chosen}), ("get_data_dir", {}),
                                             ("get_db_info", {}))
        self.assertOk(set_dir, None)
        self.assertEqual(raw_value(set_dir), "null")
        self.assertOk(data_dir, chosen)
        self.assertEqual(raw_value(info), db_info(program_join(chosen, "jobs.db")))
        self.assertEqual(read(self.config), config_bytes(chosen))
        self.assertIn(json.dumps(SEP + "deep" + SEP + name, ensure_ascii=False)[1:].encode(), read(self.config))
        self.assertEqual(read(os.path.join(folder, "jobs.db")), b"existing database")
        self.assertEqual(os.listdir(self.s.default_folder), ["config.json"])
        self.assertEqual(self.current(), (chosen, db_info(program_join(chosen, "jobs.db"))))

    def test_a_missing_folder_is_created_with_its_parents(self):
        chosen = os.path.join(self.elsewhere, "a", "b")
        self.assertOk(self.s.call("set_data_dir", {"newDir": program_path(chosen)}), None)
        self.assertTrue(os.path.isdir(chosen))

    def test_the_default_folder_written_differently_records_null(self):
        self.write_config(config_bytes(self.p_elsewhere))
        written = self.s.default_dir + "//"
        set_dir, data_dir, info = self.start(("set_data_dir", {"newDir": written}), ("get_data_dir", {}),
                                             ("get_db_info", {}))
        self.assertOk(set_dir, None)
        self.assertOk(data_dir, written)
        self.assertEqual(raw_value(info), DEFAULT_DB_INFO)
        self.assertEqual(read(self.config), NULL_CONFIG)
        self.assertEqual(len(read(self.config)), 29)

    def test_failures_name_their_step_and_leave_the_current_folder(self):
        blocker = os.path.join(self.s.root, "file")
        put(blocker, b"x")
        self.assertFails(self.s.call("set_data_dir", {"newDir": program_path(os.path.join(blocker, "sub"))}),
                         "cannot create directory: " + WINDOWS_ALREADY_EXISTS if WINEPREFIX
                         else "cannot create directory: Not a directory (os error 20)")
        self.assertNothingCreated()

        os.makedirs(self.config)
        set_dir, data_dir = self.start(("set_data_dir", {"newDir": self.p_elsewhere}), ("get_data_dir", {}))
        self.assertFails(set_dir, "cannot write config: " + WINDOWS_ACCESS_DENIED if WINEPREFIX
                         else "cannot write config: Is a directory (os error 21)")
        self.assertOk(data_dir, self.s.default_dir)
        self.assertEqual(os.listdir(self.s.default_folder), ["config.json"])

    def test_an_uncreatable_default_folder_answers_the_bare_io_text(self):
        # Windows names the roaming folder only when it exists as a folder:
        # there the default folder inside it is what cannot be made.
        put(self.s.default_folder if WINEPREFIX else self.s.data_home, b"not a folder")
        answers, proc = self.s.run([{"cmd": "set_data_dir", "args": {"newDir": self.p_elsewhere}},
                                    {"cmd": "get_data_dir", "args": {}}])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertFails(answers[0], WINDOWS_ALREADY_EXISTS if WINEPREFIX else "Not a directory (os error 20)")
        self.assertOk(answers[1], self.s.default_dir)


class MoveAppData(DataDirTest):
    def setUp(self):
        super().setUp()
        self.source = os.path.join(self.s.root, "source")
        self.target = os.path.join(self.s.root, "target", "nested")

    def move(self, args):
        """The call with the paths of this machine given by their program names."""
        args = {k: program_path(v) if isinstance(v, str) else v for k, v in args.items()}
        answer = self.s.call("move_app_data", args)
        if answer["ok"]:
            self.assertEqual(raw_value(answer), "null")
        return answer

    def test_database_and_documents_go_along_and_nothing_else(self):
        files = {
            "jobs.db": b"database",
            "documents/1/a.pdf": b"a",
            "documents/2/sub/b.txt": b"b",
            "documents/.hidden": b"h",
        }
        left_behind = {
            "config.json": NULL_CONFIG, "viewer-cache/1/x.pdf": b"v", ".import-staging/y": b"i",
            "other.txt": b"o",
        }
        # SQLite's own companions of the database: the source's are SQLite's to
        # recover or remove when it opens the database; none goes along.
        companions = {"jobs.db-wal": b"w", "jobs.db-shm": b"s", "jobs.db-journal": b"j"}
        for name, data in (files | left_behind | companions).items():
            put(os.path.join(self.source, name), data)
        self.assertOk(self.move({"fromDir": self.source, "toDir": self.target}), None)
        self.assertEqual(tree(self.target), files)
        source = tree(self.source)
        self.assertEqual({k: v for k, v in source.items() if k not in companions}, files | left_behind)

    def test_missing_parts_are_skipped(self):
        cases = [
            ("no documents", {"jobs.db": b"database"}),
            ("no database", {"documents/1/a.pdf": b"a"}),
            ("empty folder", {}),
        ]
        for name, files in cases:
            with self.subTest(name):
                source = os.path.join(self.s.root, name)
                os.makedirs(source)
                for rel, data in files.items():
                    put(os.path.join(source, rel), data)
                target = os.path.join(self.s.root, name + " target")
                self.assertOk(self.move({"fromDir": source, "toDir": target}), None)
                self.assertEqual(tree(target), files)
        missing = os.path.join(self.s.root, "missing")
        self.assertOk(self.move({"fromDir": missing, "toDir": self.target}), None)
        self.assertEqual(os.listdir(self.target), [])

    def test_into_a_folder_that_already_holds_data(self):
        put(os.path.join(self.source, "jobs.db"), b"new database")
        put(os.path.join(self.source, "documents/1/a.pdf"), b"new a")
        put(os.path.join(self.target, "jobs.db"), b"old database, longer")
        put(os.path.join(self.target, "documents/1/a.pdf"), b"old a, longer")
        put(os.path.join(self.target, "documents/1/keep.pdf"), b"keep")
        put(os.path.join(self.target, "documents/9/z.pdf"), b"z")
        self.assertOk(self.move({"fromDir": self.source, "toDir": self.target}), None)
        self.assertEqual(tree(self.target), {
            "jobs.db": b"new database",
            "documents/1/a.pdf": b"new a",
            "documents/1/keep.pdf": b"keep",
            "documents/9/z.pdf": b"z",
        })

    def test_rows_written_after_moving_onto_a_loaded_database_land_in_the_new_file(self):
        os.makedirs(self.source)
        with sqlite3.connect(os.path.join(self.source, "jobs.db")) as db:
            db.execute("CREATE TABLE t (x)")
            db.execute("INSERT INTO t VALUES ('moved')")
        db.close()
        os.makedirs(self.target)
        target_db = "sqlite:" + program_join(program_path(self.target), "jobs.db")

        def sql(cmd, query=None):
            args = {"db": target_db} if query is None else {"db": target_db, "query": query}
            return {"cmd": "plugin:sql|" + cmd, "args": args}

        move = {"cmd": "move_app_data",
                "args": {"fromDir": program_path(self.source), "toDir": program_path(self.target)}}
        with self.s.live() as proc:
            # The page used the target folder before and left its pool open.
            for answer in proc.burst([sql("load"), sql("execute", "CREATE TABLE t (x)")]).values():
                self.assertOk(answer)
            self.assertOk(proc.burst([move])[0], None)
            for answer in proc.burst([sql("load"), sql("execute", "INSERT INTO t VALUES ('new')")]).values():
                self.assertOk(answer)
        with sqlite3.connect(os.path.join(self.target, "jobs.db")) as db:
            rows = db.execute("SELECT x FROM t ORDER BY rowid").fetchall()
        db.close()
        self.assertEqual(rows, [("moved",), ("new",)])

    def test_into_the_folder_it_already_lives_in(self):
        put(os.path.join(self.source, "documents/1/a.pdf"), b"a")
        with sqlite3.connect(os.path.join(self.source, "jobs.db")) as db:
            db.execute("CREATE TABLE t (x)")
            db.execute("INSERT INTO t VALUES (42)")
        db.close()
        files = tree(self.source)
        os.symlink(self.source, os.path.join(self.s.root, "alias"))
        for to in [self.source, self.source + "/", self.source + "/./", os.path.join(self.s.root, "alias")]:
            with self.subTest(to):
                self.assertOk(self.move({"fromDir": self.source, "toDir": to}), None)
                self.assertEqual(tree(self.source), files)

    def test_a_target_inside_the_source_documents_is_refused_before_anything_is_copied(self):
        files = {"jobs.db": b"database", "documents/1/a.pdf": b"a"}
        for rel, data in files.items():
            put(os.path.join(self.source, rel), data)
        documents = os.path.join(self.source, "documents")
        for to in [documents, os.path.join(documents, "1"), os.path.join(documents, "new", "deeper")]:
            with self.subTest(to):
                answer = self.move({"fromDir": self.source, "toDir": to})
                self.assertFails(answer, f"copy documents: the target {program_join(program_path(to), 'documents')} "
                                         f"lies inside the source {program_path(documents)}")
                self.assertEqual(tree(self.source), files)
                self.assertEqual(sorted(os.listdir(documents)), ["1"])

    @unittest.skipIf(WINEPREFIX, "wine shows its host's links as links only in folder listings, "
                                 "not to a handle opened on the link itself, and makes no junctions")
    def test_a_link_to_a_folder_is_handed_to_the_file_copy(self):
        put(os.path.join(self.s.root, "linked", "inner.pdf"), b"inner")
        os.makedirs(os.path.join(self.source, "documents"))
        os.symlink(os.path.join(self.s.root, "linked"), os.path.join(self.source, "documents", "link"))
        self.assertFails(self.move({"fromDir": self.source, "toDir": self.target}),
                         "copy documents: Is a directory (os error 21)")
        self.assertEqual(os.listdir(os.path.join(self.target, "documents")), [])

    def test_failures_name_their_step(self):
        put(os.path.join(self.source, "jobs.db"), b"database")
        blocker = os.path.join(self.s.root, "file")
        put(blocker, b"x")
        self.assertFails(self.move({"fromDir": self.source, "toDir": os.path.join(blocker, "sub")}),
                         "create target dir: " + WINDOWS_ALREADY_EXISTS if WINEPREFIX
                         else "create target dir: Not a directory (os error 20)")
        os.makedirs(os.path.join(self.target, "jobs.db"))
        is_a_folder = ("copy database: " + WINDOWS_ACCESS_DENIED if WINEPREFIX
                       else "copy database: Is a directory (os error 21)")
        self.assertFails(self.move({"fromDir": self.source, "toDir": self.target}), is_a_folder)
        # A folder as the source fails where the system refuses it, in its words.
        os.remove(os.path.join(self.source, "jobs.db"))
        os.makedirs(os.path.join(self.source, "jobs.db"))
        shutil.rmtree(os.path.join(self.target, "jobs.db"))
        self.assertFails(self.move({"fromDir": self.source, "toDir": self.target}), is_a_folder)
        self.assertEqual(os.listdir(self.target), [])
        if not WINEPREFIX:
            os.rmdir(os.path.join(self.source, "jobs.db"))
            os.mkfifo(os.path.join(self.source, "jobs.db"))
            self.assertFails(self.move({"fromDir": self.source, "toDir": self.target}),
                             "copy database: Invalid argument (os error 22)")
            self.assertEqual(os.listdir(self.target), [])

    def test_argument_failures_name_the_first_key_and_copy_nothing(self):
        put(os.path.join(self.source, "jobs.db"), b"database")
        prefix = "invalid args `{}` for command `move_app_data`: "
        cases = [
            ({}, prefix.format("fromDir") + "command move_app_data missing required key fromDir"),
            ({"toDir": self.target}, prefix.format("fromDir") + "command move_app_data missing required key fromDir"),
            ({"fromDir": self.source}, prefix.format("toDir") + "command move_app_data missing required key toDir"),
            ({"fromDir": 1, "toDir": None}, prefix.format("fromDir") + "invalid type: integer `1`, expected a string"),
            ({"fromDir": self.source, "toDir": None}, prefix.format("toDir") + "invalid type: null, expected a string"),
            ({"fromDir": self.source, "toDir": {"path": self.target}},
             prefix.format("toDir") + "invalid type: map, expected a string"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertFails(self.move(args), text)
        self.assertFalse(os.path.exists(os.path.dirname(self.target)))


if __name__ == "__main__":
    unittest.main()
