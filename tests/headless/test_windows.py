"""The Windows build under wine: the data folder by the Windows rules, and the
program itself (its resources, its subsystem, its stop without a web view)."""

import json
import os
import shutil
import struct
import subprocess
import unittest
import uuid
import zipfile

from harness import WINE, WINEPREFIX, SessionTest, raw_value, unix_path, windows_path

PLATFORMS = ("windows",)

PROGRAM = os.environ.get("KELM_PROGRAM", "kelm.exe")


class DataFolder(SessionTest):
    def setUp(self):
        super().setUp()
        self.custom = f"C:\\kelm-test-{uuid.uuid4().hex[:12]}\\Job Data"
        self.addCleanup(shutil.rmtree, unix_path(self.custom.rsplit("\\", 1)[0]), True)

    def start(self, *requests):
        answers, proc = self.s.run([{"cmd": cmd, "args": args} for cmd, args in requests])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return [answers[i] for i in range(len(requests))]

    def config_bytes(self):
        with open(os.path.join(self.s.default_folder, "config.json"), "rb") as f:
            return f.read()

    def test_default_folder_is_the_roaming_folder_joined_with_the_identifier(self):
        # The user's own roaming folder, as Windows stated it to a program when
        # the prefix was made (cmake/wine-run.sh keeps it). Asking now is no
        # good: processes of one wine server share the variables of whichever
        # started first, and other tests start it with their own folders.
        with open(os.path.join(WINEPREFIX, "kelm-user-dirs"), encoding="utf-8") as f:
            roaming = f.readline().strip()
        self.assertRegex(roaming, r"^C:\\users\\[^\\]+\\AppData\\Roaming$")
        unredirected = {k: v for k, v in os.environ.items() if not k.startswith("KELM_TEST_")}
        answers, _ = self.s.run([{"cmd": "get_default_data_dir", "args": {}}], env=unredirected)
        self.assertOk(answers[0], roaming + "\\kelm-app")
        self.assertEqual(raw_value(answers[0]), json.dumps(roaming + "\\kelm-app"))
        # The folder that stands in for it in the other tests.
        self.assertOk(self.s.call("get_default_data_dir"), self.s.default_dir)

    def test_custom_folder_names_its_database_with_backslashes(self):
        moved, info, folder = self.start(("set_data_dir", {"newDir": self.custom}),
                                         ("get_db_info", {}), ("get_data_dir", {}))
        self.assertOk(moved, None)
        expected = "sqlite:" + self.custom + "\\jobs.db"
        self.assertEqual(raw_value(info), '{"connection_string":' + json.dumps(expected) +
                         ',"needs_js_migrations":true}')
        self.assertIn('\\\\Job Data\\\\jobs.db"', raw_value(info))
        self.assertOk(folder, self.custom)
        self.assertTrue(os.path.isdir(unix_path(self.custom)))
        self.assertEqual(self.config_bytes(),
                         b'{\n  "custom_data_dir": ' + json.dumps(self.custom).encode() + b"\n}")
        # The next start chooses it again.
        self.assertOk(self.s.call("get_data_dir"), self.custom)

    def test_default_folder_written_otherwise_is_still_the_default(self):
        default = self.s.default_dir
        spellings = [default[0].lower() + default[1:], default.replace("\\", "/") + "/",
                     default.replace("\\kelm-app", "\\\\kelm-app")]
        for spelling in spellings:
            with self.subTest(spelling=spelling):
                moved, info, folder = self.start(("set_data_dir", {"newDir": spelling}),
                                                 ("get_db_info", {}), ("get_data_dir", {}))
                self.assertOk(moved, None)
                self.assertOk(info, {"connection_string": "sqlite:jobs.db",
                                     "needs_js_migrations": False})
                self.assertOk(folder, spelling)
                self.assertEqual(self.config_bytes(), b'{\n  "custom_data_dir": null\n}')

    def test_only_absolute_windows_paths_are_accepted(self):
        for folder in ["Data", "C:Data", "\\Data", "/Data", "..\\Data"]:
            with self.subTest(folder=folder):
                self.assertFails(self.s.call("set_data_dir", {"newDir": folder}),
                                 "path must be absolute")
        self.assertFalse(os.path.exists(self.s.default_folder))

    def test_a_drive_that_does_not_exist_fails_with_the_system_text(self):
        answer = self.s.call("set_data_dir", {"newDir": "Q:\\Kelm"})
        self.assertFalse(answer["ok"], answer)
        # Windows answers "path not found" (3), wine "file not found" (2), each in its words.
        self.assertRegex(answer["error"], r"^cannot create directory: \S[^\r\n]*\S \(os error [23]\)$")


class Documents(SessionTest):
    def attach(self, app_id, name="a.pdf"):
        source = os.path.join(self.s.root, "picked", name)
        os.makedirs(os.path.dirname(source), exist_ok=True)
        with open(source, "wb") as f:
            f.write(b"%PDF")
        return {"cmd": "attach_document", "args": {"applicationId": app_id,
                                                   "srcPath": windows_path(source)}}

    def test_stored_paths_join_with_a_backslash_and_keep_their_slash(self):
        data = windows_path(os.path.join(self.s.root, "Data"))
        answers, _ = self.s.run([{"cmd": "set_data_dir", "args": {"newDir": data}}, self.attach(5)])
        stored = answers[1]["value"]["stored_path"]
        self.assertRegex(stored, r"^5/[0-9a-f-]{36}_a\.pdf$")
        plain, verbatim = "", ""
        for folder in [data, "\\\\?\\" + data]:
            answers, _ = self.s.run([{"cmd": "set_data_dir", "args": {"newDir": folder}},
                                     {"cmd": "resolve_document_path", "args": {"storedPath": stored}}])
            self.assertOk(answers[0], None)
            if folder == data:
                plain = answers[1]["value"]
            else:
                verbatim = answers[1]["value"]
        self.assertEqual(plain, data + "\\documents\\" + stored)
        # The verbatim form takes every character literally: only backslashes separate.
        self.assertEqual(verbatim, "\\\\?\\" + data + "\\documents\\" + stored.replace("/", "\\"))

    def test_a_link_in_an_application_folder_is_not_followed(self):
        outside = os.path.join(self.s.root, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "kept.pdf"), "wb") as f:
            f.write(b"kept")
        answers, _ = self.s.run([self.attach(9)])
        self.assertOk(answers[0])
        app_folder = os.path.join(self.s.default_folder, "documents", "9")
        os.symlink(outside, os.path.join(app_folder, "link"))
        answer = self.s.call("delete_application_documents", {"applicationId": 9})
        # Wine lists its host's links as links but cannot remove them: the
        # call fails rather than emptying the folder behind the link.
        if not answer["ok"]:
            self.assertTrue(answer["error"].startswith("io error: "), answer)
        self.assertEqual(os.listdir(outside), ["kept.pdf"])


class NamesWindowsChanges(SessionTest):
    """Windows strips a trailing dot or space and opens a device for a device
    name: such names are refused like any other name that is not plain."""

    NAMES = ["...", " ", "Acme.", "Acme ", "CON", "nul.txt", "com1"]

    def test_folder_export(self):
        dest = os.path.join(self.s.root, "picked")
        os.makedirs(dest)
        before = sorted(os.listdir(self.s.root))

        def export(folder_name="A", dest_filename="a.pdf", date_suffix="2024-05-01"):
            return self.s.call("export_folder_archive", {"request": {
                "dest_dir": windows_path(dest), "date_suffix": date_suffix,
                "applications": [{"folder_name": folder_name, "details_txt": "",
                                  "files": [{"source_stored_path": "1/a", "dest_filename": dest_filename}]}]}})

        for name in self.NAMES:
            with self.subTest(name=name):
                self.assertFails(export(folder_name=name), "invalid backup: invalid folder name: " + name)
                self.assertFails(export(dest_filename=name), "invalid backup: invalid file name: " + name)
        for suffix in ["", "2024-05-01.", "2024-05-01 "]:
            with self.subTest(suffix=suffix):
                self.assertFails(export(date_suffix=suffix), "invalid backup: invalid date suffix: " + suffix)
        self.assertEqual(sorted(os.listdir(self.s.root)), before)
        self.assertEqual(os.listdir(dest), [])

    def test_backup_import(self):
        staging = os.path.join(self.s.default_folder, ".import-staging")
        for name in self.NAMES:
            with self.subTest(name=name):
                self.assertFails(self.s.call("import_backup_document", {
                    "stagingRelativePath": "documents/1/x", "targetAppId": 1, "targetFilename": name}),
                    "invalid backup: invalid target filename")
                self.assertFails(self.s.call("import_backup_document", {
                    "stagingRelativePath": "documents/1/" + name, "targetAppId": 1, "targetFilename": "x"}),
                    "invalid backup: staging entry not found: documents/1/" + name)
        for name in self.NAMES:
            with self.subTest(entry=name):
                src = os.path.join(self.s.root, "in.zip")
                with zipfile.ZipFile(src, "w") as z:
                    z.writestr("first.txt", "1")
                    z.writestr("documents/" + name + "/x.pdf", "x")
                self.assertFails(self.s.call("prepare_backup_import", {"srcPath": windows_path(src)}),
                                 "zip error: invalid Zip archive: Invalid file path")
                self.assertEqual(os.listdir(staging), ["first.txt"])

    def test_documents(self):
        for name in self.NAMES:
            with self.subTest(name=name):
                for cmd, args in [("resolve_document_path", {"storedPath": "1/" + name}),
                                  ("delete_document_file", {"storedPath": name + "/a.pdf"}),
                                  ("prepare_document_for_viewing",
                                   {"applicationId": 1, "storedPath": "1/a.pdf", "desiredName": name})]:
                    self.assertFails(self.s.call(cmd, args), "invalid filename")
        self.assertFalse(os.path.exists(os.path.join(self.s.default_folder, "viewer-cache")))


def resource(kind, name=None):
    """The raw bytes of one resource of the program, as wrestool lists them."""
    command = ["wrestool", "-x", "--raw", f"--type={kind}", PROGRAM]
    if name is not None:
        command.insert(-1, f"--name={name}")
    return subprocess.run(command, capture_output=True, check=True).stdout


def version_block(data, at=0):
    """A VS_VERSIONINFO node as (key, value bytes, children), read at `at`."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = data.index(b"\0\0", at + 6)
    while (end - at) % 2:
        end = data.index(b"\0\0", end + 1)
    key = data[at + 6:end].decode("utf-16-le")
    pos = (end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + size]
    pos = (pos + size + 3) & ~3
    children = []
    while pos < at + length:
        child, pos = version_block(data, pos)
        children.append(child)
        pos = (pos + 3) & ~3
    return (key, value, children), at + length


class Program(unittest.TestCase):
    def test_version_block(self):
        (key, fixed, children), _ = version_block(resource(16, 1))
        self.assertEqual(key, "VS_VERSION_INFO")
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
        self.assertEqual(signature, 0xFEEF04BD)
        self.assertEqual((file_ms, file_ls, product_ms, product_ls), (0x10000, 0, 0x10000, 0))
        strings = {}
        for name, _, tables in children:
            if name == "StringFileInfo":
                for _, _, entries in tables:
                    for k, v, _ in entries:
                        strings[k] = v.decode("utf-16-le").rstrip("\0")
        self.assertEqual(strings, {"CompanyName": "kelm-app", "FileDescription": "Kelm",
                                   "FileVersion": "1.0.0", "ProductName": "Kelm",
                                   "ProductVersion": "1.0.0"})

    def test_icon_group_holds_six_images_in_order(self):
        group = resource(14, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        sizes, depths = [], []
        for i in range(count):
            width, height, _, _, _, bits, _, _ = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            self.assertEqual(width, height)
            sizes.append(width or 256)
            depths.append(bits)
        self.assertEqual(sizes, [32, 16, 24, 48, 64, 256])
        self.assertEqual(depths, [32] * 6)

    def test_manifest_asks_for_common_controls_6(self):
        manifest = resource(24, 1).decode()
        self.assertIn('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', manifest)
        self.assertIn('processorArchitecture="*"', manifest)

    def test_graphical_subsystem(self):
        headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", PROGRAM], capture_output=True,
                                 text=True, check=True).stdout
        self.assertRegex(headers, r"Subsystem\s+00000002\s+\(Windows GUI\)")

    def test_without_web_view_runtime_the_program_stops_with_status_101(self):
        # Under wine without a display the message box cannot be shown and returns at once.
        proc = subprocess.run(WINE + [PROGRAM], capture_output=True, text=True, timeout=120,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 101, proc.stderr)
        self.assertIn("Failed to setup app: the WebView2 runtime cannot be found", proc.stderr)


if __name__ == "__main__":
    unittest.main()
