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
import threading
import unittest
import zipfile
import zlib

from harness import (WINEPREFIX, SessionTest, by_platform, files_under, program_join, program_path,
                     raw_value, read, write)

PLATFORMS = ("linux", "windows")

# The system's words for a file that is not there, and for a folder where a file is expected.
NOT_FOUND = by_platform("No such file or directory (os error 2)", "File not found. (os error 2)")
IS_A_FOLDER = by_platform("Is a directory (os error 21)", "Access denied. (os error 5)")
# ... and for a pipe or a device where a file is expected.
NOT_A_FILE = "Invalid argument (os error 22)"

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
            flags, = struct.unpack_from("<H", b, i + flag_at)
            struct.pack_into("<H", b, i + flag_at, flags | bits)
            i = b.find(signature, i + 4)
    return bytes(b)


def deflated(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def crafted(entries, one_local_record=False):
    """A ZIP archive written field by field, for what no tool writes.

    Each entry is (name bytes, data as inflated[, declared inflated size]); a
    declared size beyond 32 bits goes into a ZIP64 field. With
    `one_local_record` every central record points at the first local one.
    """
    local, central = b"", b""
    for name, data, *declared in entries:
        packed, crc = deflated(data), zlib.crc32(data)
        size = declared[0] if declared else len(data)
        offset = 0 if one_local_record and local else len(local)
        if not (one_local_record and local):
            local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(packed),
                                 min(size, 0xFFFFFFFF), len(name), 0) + name + packed
        extra = struct.pack("<HHQ", 1, 8, size) if size >= 0xFFFFFFFF else b""
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, 0, 8, 0, 0x21, crc,
                               len(packed), min(size, 0xFFFFFFFF), len(name), len(extra), 0, 0, 0,
                               0o100644 << 16, offset) + name + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(local), 0)
    return local + central + end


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

    def import_document(self, staged, app_id, filename):
        return self.s.call("import_backup_document", {
            "stagingRelativePath": staged, "targetAppId": app_id, "targetFilename": filename})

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


class DocumentsThatChange(BackupTest):
    """Documents are listed when the call starts and read while the archive is
    written, so they may change in between."""

    ROUNDS = 3

    def test_each_entry_holds_one_whole_version_of_its_file(self):
        # Replaced over and over while a large document ahead of them is
        # compressed: each is listed in one version and, most likely, read in
        # another, and neither may cut or pad the other.
        write(os.path.join(self.docs, "1", "ahead.bin"), os.urandom(64 << 20))
        versions = [b"a" * 1000, b"b" * 3000]
        changing = [f"2/d{i}" for i in range(16)]
        for stored in changing:
            write(os.path.join(self.docs, stored), versions[0])
        stop = threading.Event()

        def replace_them():
            turn = 0
            while not stop.is_set():
                turn += 1
                for stored in changing:
                    path = os.path.join(self.docs, stored)
                    write(path + ".new", versions[turn % 2])
                    os.replace(path + ".new", path)

        for round in range(self.ROUNDS):
            dest = os.path.join(self.out, f"{round}.zip")
            stop.clear()
            replacing = threading.Thread(target=replace_them)
            replacing.start()
            try:
                answer = self.backup(dest, ["1/ahead.bin"] + changing)
            finally:
                stop.set()
                replacing.join()
            with self.subTest(round=round), zipfile.ZipFile(dest) as z:
                self.assertIsNone(z.testzip())
                held = [z.read("documents/" + stored) for stored in changing]
                for stored, data in zip(changing, held):
                    self.assertIn(data, versions, stored)
                self.assertOk(answer, (64 << 20) + sum(map(len, held)))


class DocumentsThatAreNoFiles(BackupTest):
    """A pipe or a device among the documents fails the backup at once, as a
    folder does, instead of blocking its worker or reading without end."""

    def setUp(self):
        super().setUp()
        if by_platform(False, True):
            # Windows folders hold no FIFOs, and wine answers for device
            # names (NUL, CON) by rules of its own, now refusing, now absent.
            self.skipTest("FIFOs and device files are POSIX's")
        write(os.path.join(self.docs, "1", "a.txt"), "first")
        self.kept = os.urandom(300)
        write(os.path.join(self.out, "kept.zip"), self.kept)
        os.mkfifo(os.path.join(self.docs, "1", "fifo"))
        os.symlink("/dev/zero", os.path.join(self.docs, "1", "zero"))
        self.odd = ["1/fifo", "1/zero"]

    def request(self, dest, stored):
        return {"cmd": "write_backup_zip", "args": {
            "destPath": program_path(os.path.join(self.out, dest)), "manifestJson": "{}",
            "dataJson": "{}", "documentStoredPaths": stored}}

    def test_a_burst_of_them_leaves_every_worker_free(self):
        # More calls than the runtime has workers, then one that must still be served.
        burst = [self.request("kept.zip", ["1/a.txt", odd])
                 for odd in self.odd for _ in range(2 * os.cpu_count())]
        answers, _ = self.s.run(burst + [self.request("after.zip", ["1/a.txt"])], timeout=60)
        for i in range(len(burst)):
            with self.subTest(stored=burst[i]["args"]["documentStoredPaths"]):
                self.assertFails(answers[i], "io error: " + NOT_A_FILE)
        self.assertOk(answers[len(burst)], 5)
        self.assertEqual(read(os.path.join(self.out, "kept.zip")), self.kept)
        self.assertEqual(files_under(self.out), ["after.zip", "kept.zip"])


@unittest.skipIf(WINEPREFIX, "names on Windows cannot hold control characters")
class StoredNames(BackupTest):
    """Every name a document may have on Linux comes back from a backup as it was."""

    NAMES = ["bell\x07 ascii.txt", "unit\x1fsep.txt", "\u00e9 and\x13control.txt",
             "\u65e5\u672c\x01.md", "caf\u00e9.txt", "tab\tand\nnew line.txt", "plain.txt"]

    def test_round_trip_of_names_with_control_characters(self):
        stored = ["7/0a1b%d_%s" % (n, name) for n, name in enumerate(self.NAMES)]
        for n, path in enumerate(stored):
            write(os.path.join(self.docs, path), "document %d" % n)
        dest = os.path.join(self.out, "backup.zip")
        self.assertOk(self.backup(dest, stored))

        raw = read(dest)
        with zipfile.ZipFile(dest) as z:
            infos = z.infolist()[2:]
            self.assertEqual(len(infos), len(stored))
            for info, path in zip(infos, stored):
                with self.subTest(name=path):
                    utf8 = bool(info.flag_bits & UTF8_FLAG)
                    self.assertEqual(utf8, not path.isascii())
                    self.assertEqual(local_header(raw, info.header_offset)[0], info.flag_bits)
                    name = info.orig_filename.encode("utf-8" if utf8 else "cp437")
                    self.assertEqual(name, ("documents/" + path).encode())

        self.assertOk(self.prepare(dest))
        for n, path in enumerate(stored):
            with self.subTest(name=path):
                filename = path.split("/")[-1]
                self.assertOk(self.import_document("documents/" + path, 12, filename), None)
                self.assertEqual(read(os.path.join(self.docs, "12", filename)),
                                 b"document %d" % n)

    def test_what_a_name_without_the_flag_means(self):
        """Stored bytes where flagged or valid UTF-8; code page 437 otherwise."""
        texts = [(b"manifest.json", b"{}"), (b"data.json", b"{}")]
        unflagged = crafted(texts + [
            (b"d/bell\x07.txt", b"1"),
            # as earlier backups wrote a name with a control character
            (b"d/\xc3\xa9 and\x13control.txt", b"2"),
            (b"d/caf\x82 \x94.txt", b"3"),
        ])
        flagged = set_header_bits(crafted(texts + [
            (b"d/\xe6\x97\xa5\xe6\x9c\xac\x01.md", b"4"),
            (b"d/bell\x07.txt", b"5"),
        ]), UTF8_FLAG)
        for data, staged in [
            (unflagged, {"bell\x07.txt": b"1", "\u00e9 and\x13control.txt": b"2",
                         "caf\u00e9 \u00f6.txt": b"3"}),
            (flagged, {"\u65e5\u672c\x01.md": b"4", "bell\x07.txt": b"5"}),
        ]:
            with self.subTest(staged=list(staged)):
                self.assertOk(self.prepare(self.put_archive(data)))
                self.assertEqual(files_under(self.staging),
                                 sorted(["d/", "data.json", "manifest.json"] +
                                        ["d/" + name for name in staged]))
                for name, content in staged.items():
                    self.assertEqual(read(os.path.join(self.staging, "d", name)), content)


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
        # The failing entry leaves no part of itself.
        self.assertRefused(bad_crc, "zip error: i/o error: Invalid checksum", ["manifest.json"])

    def test_names_the_reader_shows_otherwise(self):
        invalid = "zip error: invalid Zip archive: Invalid file path"
        for name in [b"documents/1/a\0b.pdf", b"\0", b"documents/" + b"x" * 4097]:
            with self.subTest(name=name[:20]):
                self.assertRefused(crafted([(b"first.txt", b"1"), (name, b"x"), (b"later.txt", b"2")]),
                                   invalid, ["first.txt"])

    def test_archives_that_would_fill_the_disk(self):
        """Each is a few KiB, refused before it fills anything, and leaves nothing staged."""
        texts = [(b"manifest.json", b"{}"), (b"data.json", b"{}")]
        zeros = bytes(8 << 20)
        invalid = "zip error: invalid Zip archive: "
        cases = [
            ("inflates past its declared size",
             crafted(texts + [(b"documents/1/bomb", zeros, 1024)]),
             invalid + "Entry data does not match its declared size"),
            ("inflates short of its declared size",
             crafted(texts + [(b"documents/1/short", b"abc" * 100, 100_000)]),
             invalid + "Entry data does not match its declared size"),
            ("one compressed stream listed 23 times",
             crafted([(b"documents/1/%d" % i, zeros) for i in range(23)], one_local_record=True),
             invalid + "Overlapping entries (possible zip bomb)"),
            ("declares more than a disk holds",
             crafted(texts + [(b"documents/1/huge", b"x", 1 << 62)]),
             "zip error: i/o error: " + by_platform("No space left on device (os error 28)",
                                                   "Disk full. (os error 112)")),
        ]
        for label, data, text in cases:
            with self.subTest(label):
                self.assertLess(len(data), 64 << 10)
                self.assertRefused(data, text, [])

    def test_a_central_directory_over_its_bound(self):
        # 64 MiB of directory named by a few bytes at the end of a sparse file.
        size = (64 << 20) + 1
        path = os.path.join(self.s.root, "in.zip")
        with open(path, "wb") as f:
            f.truncate(size)
            f.seek(size)
            f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, size, 0, 0))
        self.assertFails(self.prepare(path), "zip error: invalid Zip archive: Central directory too large")
        self.assertEqual(files_under(self.staging), [])

    def test_what_is_no_regular_file_fails_at_once(self):
        folder = os.path.join(self.s.root, "a folder.zip")
        os.makedirs(folder)
        cases = [(program_path(folder), "io error: " + IS_A_FOLDER)]
        if by_platform(True, False):
            fifo = os.path.join(self.s.root, "fifo.zip")
            os.mkfifo(fifo)
            cases += [(fifo, "io error: Invalid argument (os error 22)"),
                      ("/dev/null", "io error: Invalid argument (os error 22)")]
        else:
            cases += [("NUL", "io error: Invalid parameter. (os error 87)")]
        for src, text in cases:
            with self.subTest(src=src):
                # A call that waits on a writer never answers: the time-out fails the test.
                answers, _ = self.s.run([{"cmd": "prepare_backup_import", "args": {"srcPath": src}}],
                                        timeout=60)
                self.assertFails(answers[0], text)
                self.assertEqual(files_under(self.staging), [])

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

    def test_exports_sent_together_get_roots_of_their_own(self):
        """Four exports into one folder at once, round after round in one process."""
        rounds, calls = 25, 4
        requests, dests = [], []
        for r in range(rounds):
            dest = os.path.join(self.s.root, f"round {r}")
            os.makedirs(dest)
            dests.append(dest)
            for c in range(calls):
                requests.append({"id": [r, c], "cmd": "export_folder_archive", "args": {"request": {
                    "dest_dir": program_path(dest), "date_suffix": "2024-05-01",
                    "applications": [{"folder_name": "Acme - Dev", "details_txt": f"call {c}"}] * 2}}})
        answers, proc = self.s.run(requests, timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for r, dest in enumerate(dests):
            roots = {}
            for c in range(calls):
                answer = answers[[r, c]]
                self.assertOk(answer)
                roots[os.path.basename(answer["value"]["root_path"].replace("\\", "/"))] = c
            self.assertEqual(sorted(roots), ["Job Applications", "Job Applications - 2024-05-01",
                                             "Job Applications - 2024-05-01 (2)",
                                             "Job Applications - 2024-05-01 (3)"], f"round {r}")
            for root, c in roots.items():
                folder = os.path.join(dest, root)
                self.assertEqual(files_under(folder),
                                 ["Acme - Dev (2)/", "Acme - Dev (2)/details.txt", "Acme - Dev/",
                                  "Acme - Dev/details.txt"], f"round {r}, {root}")
                for app in ("Acme - Dev", "Acme - Dev (2)"):
                    self.assertEqual(read(os.path.join(folder, app, "details.txt")),
                                     f"call {c}".encode(), f"round {r}, {root}/{app}")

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
