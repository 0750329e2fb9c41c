"""Backup archive, import staging and folder export, as the page calls them.

Archives are checked with tools that share no code with the program:
Python's zipfile and Info-ZIP's zipinfo and unzip.
"""

import io
import json
import os
import re
import struct
import subprocess
import unittest
import zipfile
import zlib

from harness import (SessionTest, by_platform, files_under, program_join, program_path, raw_value, read,
                     write)

PLATFORMS = ("linux", "windows")

# The system's words for a file that is not there, and for a folder where a file is expected.
NOT_FOUND = by_platform("No such file or directory (os error 2)", "File not found. (os error 2)")
IS_A_FOLDER = by_platform("Is a directory (os error 21)", "Access denied. (os error 5)")

ENTRY_TIME = (1980, 1, 1, 0, 0, 0)
REGULAR_644 = 0o100644 << 16
UTF8_FLAG = 0x800
DATA_DESCRIPTOR_FLAG = 0x8


def archive(entries):
    """A ZIP archive from (name, data[, ZipInfo attributes]) items."""
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        for name, data, *attrs in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            for key, value in (attrs[0] if attrs else {}).items():
                setattr(info, key, value)
            z.writestr(info, data)
    return b.getvalue()


def set_header_bits(data, bits):
    """The archive with general-purpose flag bits set in every header."""
    b = bytearray(data)
    for signature, flag_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        i = b.find(signature)
        while i >= 0:
            b[i + flag_at] |= bits
            i = b.find(signature, i + 4)
    return bytes(b)


def local_header(data, offset):
    """(flags, extra field) of the local header at `offset`."""
    assert data[offset:offset + 4] == b"PK\x03\x04"
    flags, = struct.unpack_from("<H", data, offset + 6)
    name_len, extra_len = struct.unpack_from("<HH", data, offset + 26)
    start = offset + 30 + name_len
    return flags, data[start:start + extra_len]


class BackupTest(SessionTest):
    def setUp(self):
        super().setUp()
        self.docs = os.path.join(self.s.default_folder, "documents")
        self.staging = os.path.join(self.s.default_folder, ".import-staging")
        self.out = os.path.join(self.s.root, "out")

    def backup(self, dest, stored, manifest="{}", data="{}"):
        return self.s.call("write_backup_zip", {
            "destPath": program_path(dest), "manifestJson": manifest, "dataJson": data,
            "documentStoredPaths": stored})

    def prepare(self, src):
        return self.s.call("prepare_backup_import", {"srcPath": program_path(src)})

    def put_archive(self, entries_or_bytes, name="in.zip"):
        path = os.path.join(self.s.root, name)
        data = entries_or_bytes if isinstance(entries_or_bytes, bytes) else archive(entries_or_bytes)
        write(path, data)
        return path


class ArchiveLayout(BackupTest):
    DOCS = {
        "1/0f8c3e0a_resume.pdf": os.urandom(300_000),
        "1/1a2b_notes.txt": "line\n" * 50_000,
        "7/22cc_caf\u00e9 lettre.docx": "x" * 10,
        "7/33dd_empty.txt": "",
    }

    def setUp(self):
        super().setUp()
        for stored, data in self.DOCS.items():
            write(os.path.join(self.docs, stored), data)

    def test_entries_options_and_order_as_other_tools_read_them(self):
        dest = os.path.join(self.out, "backup.zip")
        manifest = '{\n  "app": "Kelm",\n  "owner": "Zo\u00eb"\n}'
        order = ["7/22cc_caf\u00e9 lettre.docx", "1/0f8c3e0a_resume.pdf", "1/missing.pdf",
                 "1/1a2b_notes.txt", "7/33dd_empty.txt", "../1/0f8c3e0a_resume.pdf",
                 "/1/0f8c3e0a_resume.pdf", "C:1/x", "1\\..\\1/x"]
        answer = self.backup(dest, order, manifest=manifest, data='{"applications":[]}')
        present = [p for p in order if p in self.DOCS]
        size = sum(len(d.encode() if isinstance(d, str) else d) for d in map(self.DOCS.get, present))
        self.assertOk(answer, size)

        raw = read(dest)
        with zipfile.ZipFile(dest) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.comment, b"")
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos],
                             ["manifest.json", "data.json"] + ["documents/" + p for p in present])
            self.assertEqual(z.read("manifest.json"), manifest.encode())
            self.assertEqual(z.read("data.json"), b'{"applications":[]}')
            for p in present:
                expected = self.DOCS[p]
                self.assertEqual(z.read("documents/" + p),
                                 expected.encode() if isinstance(expected, str) else expected)
            for i in infos:
                with self.subTest(entry=i.filename):
                    self.assertEqual(i.compress_type, zipfile.ZIP_DEFLATED)
                    self.assertEqual(i.date_time, ENTRY_TIME)
                    self.assertEqual(i.external_attr, REGULAR_644)
                    self.assertEqual((i.create_system, i.create_version), (3, 45))
                    self.assertEqual(bool(i.flag_bits & UTF8_FLAG), not i.filename.isascii())
                    self.assertFalse(i.flag_bits & DATA_DESCRIPTOR_FLAG)
                    self.assertEqual((i.extra, i.comment), (b"", b""))
                    self.assertFalse(i.is_dir())
                    flags, extra = local_header(raw, i.header_offset)
                    self.assertEqual((flags, extra), (i.flag_bits, b""))

        listing = subprocess.run(["zipinfo", "-v", dest], capture_output=True, text=True,
                                 check=True).stdout
        for line, count in [
            ("file system or operating system of origin:      Unix", len(infos)),
            ("version of encoding software:                   4.5", len(infos)),
            ("compression method:                             deflated", len(infos)),
            ("compression sub-type (deflation):               normal", len(infos)),
            ("file last modified on (DOS date/time):          1980 Jan 1 00:00:00", len(infos)),
            ("Unix file attributes (100644 octal):            -rw-r--r--", len(infos)),
            ("extended local header:                          no", len(infos)),
            ("There is no zipfile comment.", 1),
        ]:
            self.assertEqual(listing.count(line), count, line)

    def test_two_runs_give_identical_archives(self):
        a, b = os.path.join(self.out, "a.zip"), os.path.join(self.out, "b.zip")
        self.assertOk(self.backup(a, list(self.DOCS)))
        self.assertOk(self.backup(b, list(self.DOCS)))
        self.assertEqual(read(a), read(b))

    def test_round_trip_through_the_staging_folder(self):
        dest = os.path.join(self.out, "backup.zip")
        manifest = '{\n  "schema": 6\n}'
        data = '{"notes":["caf\u00e9 \\"quoted\\" \\\\ back"]}'
        self.assertOk(self.backup(dest, list(self.DOCS), manifest=manifest, data=data))
        answer = self.prepare(dest)
        staging = program_join(self.s.default_dir, ".import-staging")
        self.assertOk(answer, {"staging_dir": staging, "manifest_json": manifest,
                               "data_json": data})
        self.assertEqual(raw_value(answer),
                         json.dumps({"staging_dir": staging, "manifest_json": manifest,
                                     "data_json": data}, separators=(",", ":"), ensure_ascii=False))
        self.assertEqual(files_under(self.staging),
                         ["data.json", "documents/", "documents/1/",
                          "documents/1/0f8c3e0a_resume.pdf", "documents/1/1a2b_notes.txt",
                          "documents/7/", "documents/7/22cc_caf\u00e9 lettre.docx",
                          "documents/7/33dd_empty.txt", "manifest.json"])
        for stored in self.DOCS:
            self.assertEqual(read(os.path.join(self.staging, "documents", stored)),
                             read(os.path.join(self.docs, stored)))

    def test_failures_of_the_writer(self):
        os.makedirs(os.path.join(self.docs, "1", "a-folder"))
        os.makedirs(os.path.join(self.out, "a-folder.zip"))
        previous = os.urandom(5000)
        write(os.path.join(self.out, "kept.zip"), previous)
        cases = [
            ("kept.zip", ["1/1a2b_notes.txt", "1/1a2b_notes.txt"],
             "zip error: invalid Zip archive: Duplicate filename"),
            ("kept.zip", ["1/0f8c3e0a_resume.pdf", "1/a-folder"],
             "io error: " + IS_A_FOLDER),
            ("a-folder.zip", [], "io error: " + IS_A_FOLDER),
            ("fresh.zip", ["1/a-folder"], "io error: " + IS_A_FOLDER),
        ]
        for name, stored, text in cases:
            with self.subTest(name=name, stored=stored):
                self.assertFails(self.backup(os.path.join(self.out, name), stored), text)
                self.assertEqual(read(os.path.join(self.out, "kept.zip")), previous)
                self.assertEqual(files_under(self.out), ["a-folder.zip/", "kept.zip"])

    def test_destination_folders_are_created(self):
        dest = os.path.join(self.out, "a", "b", "backup.zip")
        self.assertOk(self.backup(dest, []), 0)
        with zipfile.ZipFile(dest) as z:
            self.assertEqual(z.namelist(), ["manifest.json", "data.json"])

    def test_arguments_are_read_in_order(self):
        cases = [
            ({}, "invalid args `destPath` for command `write_backup_zip`: "
                 "command write_backup_zip missing required key destPath"),
            ({"destPath": "/x", "manifestJson": "{}", "dataJson": "{}",
              "documentStoredPaths": ["1/a", 5]},
             "invalid args `documentStoredPaths` for command `write_backup_zip`: "
             "invalid type: integer `5`, expected a string"),
            ({"destPath": "/x", "manifestJson": None},
             "invalid args `manifestJson` for command `write_backup_zip`: "
             "invalid type: null, expected a string"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertFails(self.s.call("write_backup_zip", args), text)
        self.assertFalse(os.path.exists("/x"))


class HostileArchives(BackupTest):
    def outside_staging(self):
        """What lies under the session's root, but for the staging folder and its way there."""
        way = {"data/", "data/kelm-app/"}
        return [p for p in files_under(self.s.root)
                if p not in way and not p.startswith("data/kelm-app/.import-staging")]

    def assertRefused(self, entries, text, staged):
        """The import fails with `text`, leaving `staged` and nothing outside."""
        src = self.put_archive(entries)
        before = self.outside_staging()
        self.assertFails(self.prepare(src), text)
        self.assertEqual(self.outside_staging(), before)
        self.assertEqual(files_under(self.staging), staged)

    def test_names_that_leave_the_staging_folder(self):
        invalid = "zip error: invalid Zip archive: Invalid file path"
        for name in ["../evil.txt", "a/../../evil.txt", "..\\evil.txt", "/tmp/evil.txt",
                     "\\evil.txt", "C:evil.txt", "C:/evil.txt", "c:\\evil.txt",
                     "\\\\server\\share\\evil.txt", "a/b:stream"]:
            with self.subTest(name=name):
                self.assertRefused([("first.txt", "1"), (name, "evil"), ("later.txt", "2")],
                                   invalid, ["first.txt"])

    def test_dot_components_are_resolved_inside(self):
        src = self.put_archive([("manifest.json", "{}"), ("data.json", "[]"),
                                ("a/../b.txt", "b"), ("./c/./d.txt", "d"), ("e\\f.txt", "f"),
                                ("g//h.txt", "h")])
        self.assertOk(self.prepare(src))
        self.assertEqual(files_under(self.staging),
                         ["b.txt", "c/", "c/d.txt", "data.json", "e/", "e/f.txt", "g/", "g/h.txt",
                          "manifest.json"])

    def test_symbolic_links_are_refused(self):
        link = {"create_system": 3, "external_attr": (0o120777 << 16)}
        self.assertRefused([("manifest.json", "{}"), ("a/b/link", "/etc/passwd", link)],
                           "zip error: invalid Zip archive: Symlink is not inherently safe",
                           ["a/", "a/b/", "manifest.json"])
        self.assertFalse(os.path.lexists(os.path.join(self.staging, "a", "b", "link")))

    def test_link_bits_from_another_system_mean_nothing(self):
        dos = {"create_system": 0, "external_attr": (0o120777 << 16)}
        src = self.put_archive([("manifest.json", "{}"), ("data.json", "{}"), ("x", "y", dos)])
        self.assertOk(self.prepare(src))
        self.assertEqual(read(os.path.join(self.staging, "x")), b"y")

    def test_entries_the_reader_does_not_handle(self):
        one = [("manifest.json", "{}")]
        cases = [
            ({"compress_type": zipfile.ZIP_BZIP2},
             "zip error: unsupported Zip archive: Compression method not supported"),
            ({"compress_type": zipfile.ZIP_LZMA},
             "zip error: unsupported Zip archive: Compression method not supported"),
        ]
        for attrs, text in cases:
            with self.subTest(attrs=attrs):
                self.assertRefused(one + [("doc.txt", "hello " * 100, attrs)], text,
                                   ["manifest.json"])
        encrypted = set_header_bits(archive(one + [("doc.txt", "secret")]), 0x1)
        self.assertRefused(encrypted, "zip error: unsupported Zip archive: Password required to decrypt file", [])

    def test_damaged_data(self):
        good = archive([("manifest.json", "{}"), ("data.json", "hello " * 1000,
                                                  {"compress_type": zipfile.ZIP_STORED})])
        crc = struct.pack("<I", zlib.crc32(b"hello " * 1000))
        bad_crc = good.replace(crc, struct.pack("<I", zlib.crc32(b"other")))
        self.assertRefused(bad_crc, "zip error: i/o error: Invalid checksum",
                           ["data.json", "manifest.json"])

    def test_files_that_are_no_archive(self):
        good = archive([("manifest.json", "{}"), ("data.json", "{}")])
        eocd = "zip error: invalid Zip archive: Could not find EOCD"
        for name, data in [("text", b"just some text\n"), ("empty", b""),
                           ("cut in half", good[:len(good) // 2]), ("cut by one", good[:-1]),
                           ("header only", good[:30])]:
            with self.subTest(name=name):
                self.assertRefused(data, eocd, [])

    def test_missing_source(self):
        self.assertFails(self.prepare(os.path.join(self.s.root, "nope.zip")),
                         "io error: " + NOT_FOUND)
        self.assertEqual(files_under(self.staging), [])


class ImportStaging(BackupTest):
    def test_missing_texts(self):
        cases = [
            ([("data.json", "{}"), ("documents/1/x", "x")], "invalid backup: missing manifest.json",
             ["data.json", "documents/", "documents/1/", "documents/1/x"]),
            ([("documents/1/x", "x")], "invalid backup: missing manifest.json",
             ["documents/", "documents/1/", "documents/1/x"]),
            ([("manifest.json", "{}")], "invalid backup: missing data.json", ["manifest.json"]),
        ]
        for entries, text, staged in cases:
            with self.subTest(text=text, staged=staged):
                self.assertFails(self.prepare(self.put_archive(entries)), text)
                self.assertEqual(files_under(self.staging), staged)

    def test_texts_that_cannot_be_read(self):
        cases = [
            ([("manifest.json/", ""), ("data.json", "{}")], "io error: " + IS_A_FOLDER),
            ([("manifest.json", b"\xff\xfe"), ("data.json", "{}")],
             "io error: stream did not contain valid UTF-8"),
        ]
        for entries, text in cases:
            with self.subTest(text=text):
                self.assertFails(self.prepare(self.put_archive(entries)), text)

    def test_each_prepare_starts_from_empty(self):
        self.assertOk(self.prepare(self.put_archive(
            [("manifest.json", "1"), ("data.json", "1"), ("old.txt", "old")], "one.zip")))
        write(os.path.join(self.staging, "stray", "file"), "left by someone")
        self.assertOk(self.prepare(self.put_archive(
            [("manifest.json", "2"), ("data.json", "2"), ("new.txt", "new")], "two.zip")))
        self.assertEqual(files_under(self.staging), ["data.json", "manifest.json", "new.txt"])

    def test_a_file_in_place_of_the_staging_folder(self):
        write(self.staging, "in the way")
        answer = self.prepare(self.put_archive([("manifest.json", "{}"), ("data.json", "{}")]))
        self.assertFalse(answer["ok"])
        self.assertTrue(answer["error"].startswith("io error: "), answer)

    def import_document(self, staged, app_id, filename):
        return self.s.call("import_backup_document", {
            "stagingRelativePath": staged, "targetAppId": app_id, "targetFilename": filename})

    def test_import_copies_out_of_the_staging_folder(self):
        self.assertOk(self.prepare(self.put_archive(
            [("manifest.json", "{}"), ("data.json", "{}"), ("documents/3/u_cv.pdf", "new cv")])))
        write(os.path.join(self.docs, "-5", "u_cv.pdf"), "old cv")
        self.assertOk(self.import_document("documents/3/u_cv.pdf", -5, "u_cv.pdf"), None)
        self.assertEqual(read(os.path.join(self.docs, "-5", "u_cv.pdf")), b"new cv")
        self.assertOk(self.import_document("documents\\3\\u_cv.pdf", 12, "renamed.pdf"), None)
        self.assertEqual(read(os.path.join(self.docs, "12", "renamed.pdf")), b"new cv")
        self.assertTrue(os.path.exists(os.path.join(self.staging, "documents", "3", "u_cv.pdf")))

    def test_import_refusals(self):
        for name in ["a/b", "a\\b", "C:x", "", ".", ".."]:
            with self.subTest(name=name):
                self.assertFails(self.import_document("documents/1/x", 1, name),
                                 "invalid backup: invalid target filename")
                self.assertFalse(os.path.exists(self.s.default_folder))
        write(os.path.join(self.docs, "1", "x"), "outside staging")
        for staged in ["documents/1/x", "../documents/1/x", "documents/../../documents/1/x",
                       "C:documents/1/x", "/etc/passwd", "documents//1/x", "documents/1/x/"]:
            with self.subTest(staged=staged):
                self.assertFails(self.import_document(staged, 1, "y"),
                                 "invalid backup: staging entry not found: " + staged)
        self.assertEqual(files_under(self.staging), [])
        self.assertFalse(os.path.exists(os.path.join(self.docs, "1", "y")))

    def test_documents_go_to_the_current_data_folder(self):
        custom = os.path.join(self.s.root, "custom")
        self.assertOk(self.prepare(self.put_archive(
            [("manifest.json", "{}"), ("data.json", "{}"), ("documents/1/u_a", "a")])))
        answers, _ = self.s.run([
            {"cmd": "set_data_dir", "args": {"newDir": program_path(custom)}},
            {"cmd": "import_backup_document", "args": {
                "stagingRelativePath": "documents/1/u_a", "targetAppId": 9, "targetFilename": "u_a"}},
        ])
        self.assertOk(answers[0], None)
        self.assertOk(answers[1], None)
        self.assertEqual(read(os.path.join(custom, "documents", "9", "u_a")), b"a")
        self.assertTrue(os.path.isdir(self.staging))

    def test_cleanup(self):
        self.assertOk(self.s.call("cleanup_backup_staging", {"extra": 1}), None)
        self.assertFalse(os.path.exists(self.s.default_folder))
        self.assertOk(self.prepare(self.put_archive([("manifest.json", "{}"), ("data.json", "{}")])))
        self.assertOk(self.s.call("cleanup_backup_staging"), None)
        self.assertFalse(os.path.exists(self.staging))
        self.assertOk(self.s.call("cleanup_backup_staging"), None)

    def test_import_arguments(self):
        self.assertFails(
            self.s.call("import_backup_document", {"stagingRelativePath": "x", "targetAppId": "5",
                                                   "targetFilename": "y"}),
            "invalid args `targetAppId` for command `import_backup_document`: "
            "invalid type: string \"5\", expected i64")


class FolderExport(BackupTest):
    def export(self, request):
        return self.s.call("export_folder_archive", {"request": request})

    def test_the_page_request_writes_the_tree(self):
        write(os.path.join(self.docs, "4", "u1_cv.pdf"), "CV")
        write(os.path.join(self.docs, "4", "u2_other.png"), "PNG")
        dest = os.path.join(self.s.root, "picked")
        os.makedirs(os.path.join(dest, "Job Applications"))
        request = {
            "dest_dir": program_path(dest), "date_suffix": "2024-05-01",
            "applications": [{
                "folder_name": "Acme - Engineer", "details_txt": "Company: Acme\n",
                "job_description_txt": None, "notes_txt": "2024-05-01: called\n",
                "files": [{"source_stored_path": "4/u1_cv.pdf", "dest_filename": "Resume - cv.pdf",
                           "in_other_folder": False},
                          {"source_stored_path": "4/u2_other.png", "dest_filename": "other.png",
                           "in_other_folder": True}],
            }],
        }
        answer = self.export(request)
        root = os.path.join(dest, "Job Applications - 2024-05-01")
        shown = program_join(program_path(dest), "Job Applications - 2024-05-01")
        self.assertOk(answer, {"root_path": shown, "applications_written": 1})
        self.assertEqual(raw_value(answer),
                         json.dumps({"root_path": shown, "applications_written": 1},
                                    separators=(",", ":")))
        self.assertEqual(files_under(root),
                         ["Acme - Engineer/", "Acme - Engineer/Resume - cv.pdf",
                          "Acme - Engineer/details.txt", "Acme - Engineer/notes.txt",
                          "Acme - Engineer/other-files/", "Acme - Engineer/other-files/other.png"])

    def test_request_failures_name_the_argument(self):
        prefix = "invalid args `request` for command `export_folder_archive`: "
        cases = [
            (None, prefix + "invalid type: null, expected struct FolderArchiveRequest"),
            (["/d", "s"], prefix + "invalid length 2, expected struct FolderArchiveRequest with 3 elements"),
            ({"dest_dir": "/d", "date_suffix": "s", "applications": [{"folder_name": "A", "details_txt": "d",
                                                                      "files": [7]}]},
             prefix + "invalid type: integer `7`, expected struct FolderFileSpec"),
        ]
        for request, text in cases:
            with self.subTest(request=request):
                self.assertFails(self.export(request), text)
        self.assertFails(self.s.call("export_folder_archive", {"appHandle": 1}),
                         prefix + "command export_folder_archive missing required key request")
        self.assertFalse(os.path.exists(self.s.default_folder))


if __name__ == "__main__":
    unittest.main()
