"""Files the host writes appear whole or not at all: documents, viewer copies,
imported documents and backup archives, on a full disk, through planted links
and from sources that are no regular file; and what a killed run left behind
goes on a later run."""

import fcntl
import json
import os
import shutil
import sqlite3
import subprocess
import time
import unittest
import zipfile

from harness import (HEADLESS_COMMAND, WINEPREFIX, SessionTest, by_platform, body, files_under,
                     program_path, read, write)

PLATFORMS = ("linux", "windows")

NO_SPACE_TEXT = "No space left on device (os error 28)"
NO_SPACE = "io error: " + NO_SPACE_TEXT
NOT_REGULAR = "io error: Invalid argument (os error 22)"

# Runs each batch of requests in its own kelm-headless, in turn, with the
# session's data home on a private tmpfs of the given size that starts with a
# copy of the seed folder; lists the tmpfs afterwards, as the mount ends with
# the namespace. Exit status 97: no tmpfs could be mounted.
SMALL_DISK = r'''
mount -t tmpfs -o "size=$KELM_DISK_SIZE" tmpfs "$KELM_DISK" 2>"$KELM_WORK/mount.log" || exit 97
cp -a "$KELM_WORK/seed/." "$KELM_DISK/"
for batch in "$KELM_WORK"/batch-*.jsonl; do
  "$@" <"$batch" >>"$KELM_WORK/answers.jsonl" || exit $?
done
find "$KELM_DISK" -mindepth 1 -printf '%P\t%y\t%s\n' >"$KELM_WORK/listing.tsv"
'''


class WholeFiles(SessionTest):
    def setUp(self):
        super().setUp()
        self.docs = os.path.join(self.s.default_folder, "documents")
        self.cache = os.path.join(self.s.default_folder, "viewer-cache")
        self.staging = os.path.join(self.s.default_folder, ".import-staging")
        self.outside = os.path.join(self.s.root, "outside")

    def prepare(self, app_id, stored, name, **fields):
        return {"cmd": "prepare_document_for_viewing",
                "args": {"applicationId": app_id, "storedPath": stored, "desiredName": name}} | fields

    def import_document(self, staged, app_id, name, **fields):
        return {"cmd": "import_backup_document",
                "args": {"stagingRelativePath": staged, "targetAppId": app_id, "targetFilename": name}} | fields

    def attach(self, app_id, src, **fields):
        return {"cmd": "attach_document", "args": {"applicationId": app_id, "srcPath": src}} | fields

    def backup(self, dest, stored, **fields):
        return {"cmd": "write_backup_zip",
                "args": {"destPath": program_path(dest), "manifestJson": "{}", "dataJson": "{}",
                         "documentStoredPaths": stored}} | fields


@unittest.skipIf(WINEPREFIX, "the private tmpfs is mounted for the Linux program only")
class FullDisk(WholeFiles):
    def on_small_disk(self, size, seed, batches):
        """Answers by id, and the tmpfs afterwards: relative path -> size, folders ending in "/"."""
        work = os.path.join(self.s.root, "disk-run")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(self.s.data_home, exist_ok=True)
        for path, data in seed.items():
            write(os.path.join(work, "seed", path), data)
        os.makedirs(os.path.join(work, "seed"), exist_ok=True)
        for i, batch in enumerate(batches):
            with open(os.path.join(work, f"batch-{i}.jsonl"), "w") as f:
                for request in batch:
                    f.write(json.dumps(request) + "\n")
        env = self.s.env(KELM_DISK=self.s.data_home, KELM_DISK_SIZE=size, KELM_WORK=work)
        try:
            proc = subprocess.run(["unshare", "-rm", "sh", "-c", SMALL_DISK, "sh", *HEADLESS_COMMAND],
                                  capture_output=True, text=True, env=env, timeout=120)
        except FileNotFoundError:
            self.skipTest("unshare is not installed")
        if proc.returncode == 97 or proc.stderr.startswith("unshare:"):
            reason = open(os.path.join(work, "mount.log")).read().strip() or proc.stderr.strip()
            self.skipTest(f"no private tmpfs can be mounted here: {reason}")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        answers = {}
        for line in read(os.path.join(work, "answers.jsonl")).decode().splitlines():
            answer = json.loads(line)
            answers[answer["id"]] = answer
        listing = {}
        for line in read(os.path.join(work, "listing.tsv")).decode().splitlines():
            path, kind, size = line.split("\t")
            listing[path + "/" if kind == "d" else path] = None if kind == "d" else int(size)
        return answers, listing

    def test_a_copy_that_does_not_fit_leaves_no_part_of_itself(self):
        big = os.path.join(self.s.root, "picked", "big.pdf")
        write(big, os.urandom(3 << 20))
        stored = {"kelm-app/documents/1/u_big.pdf": os.urandom(1200 << 10)}
        staged = {"kelm-app/.import-staging/documents/1/u_big.pdf": os.urandom(1200 << 10),
                  "kelm-app/documents/2/u_big.pdf": b"the older copy"}
        folders = {"kelm-app/": None, "kelm-app/documents/": None}
        out = os.path.join(self.s.data_home, "out", "backup.zip")
        cases = [
            ("attach", {}, [[self.attach(1, big, id="copy")]],
             folders | {"kelm-app/documents/1/": None}),
            ("viewer copy", stored,
             [[self.prepare(1, "1/u_big.pdf", "Big.pdf", id="copy")],
              [{"id": "served", "scheme": "viewerdoc", "uri": "viewerdoc://localhost/1/Big.pdf"}]],
             folders | {"kelm-app/documents/1/": None, "kelm-app/documents/1/u_big.pdf": 1200 << 10,
                        "kelm-app/viewer-cache/": None, "kelm-app/viewer-cache/1/": None}),
            ("imported document over an older one", staged,
             [[self.import_document("documents/1/u_big.pdf", 2, "u_big.pdf", id="copy")]],
             folders | {"kelm-app/.import-staging/": None, "kelm-app/.import-staging/documents/": None,
                        "kelm-app/.import-staging/documents/1/": None,
                        "kelm-app/.import-staging/documents/1/u_big.pdf": 1200 << 10,
                        "kelm-app/documents/2/": None, "kelm-app/documents/2/u_big.pdf": 14}),
            ("backup archive", stored, [[self.backup(out, ["1/u_big.pdf"], id="copy")]],
             folders | {"kelm-app/documents/1/": None, "kelm-app/documents/1/u_big.pdf": 1200 << 10,
                        "out/": None}),
        ]
        for name, seed, batches, left in cases:
            with self.subTest(name):
                answers, listing = self.on_small_disk("2m", seed, batches)
                self.assertFails(answers["copy"], NO_SPACE)
                if "served" in answers:
                    self.assertEqual(answers["served"]["status"], 404, body(answers["served"])[:40])
                self.assertEqual(listing, left)

    def test_a_database_copy_that_does_not_fit_fails_in_the_system_words(self):
        # More than half the disk: its copy cannot fit beside it.
        made = os.path.join(self.s.root, "made.db")
        c = sqlite3.connect(made)
        c.executescript("CREATE TABLE jobs (pad BLOB);"
                        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1200)"
                        "INSERT INTO jobs SELECT randomblob(1000) FROM k;")
        c.close()
        database = read(made)
        move = {"id": "move", "cmd": "move_app_data",
                "args": {"fromDir": os.path.join(self.s.data_home, "source"),
                         "toDir": os.path.join(self.s.data_home, "target")}}
        answers, listing = self.on_small_disk("2m", {"source/jobs.db": database}, [[move]])
        self.assertFails(answers["move"], "copy database: " + NO_SPACE_TEXT)
        self.assertEqual(listing, {"source/": None, "source/jobs.db": len(database), "target/": None})


class AbandonedTemporaries(WholeFiles):
    def test_a_later_run_removes_what_a_killed_one_left_and_nothing_else(self):
        custom = os.path.join(self.s.root, "custom")
        self.assertOk(self.s.call("set_data_dir", {"newDir": program_path(custom)}), None)
        custom_docs = os.path.join(custom, "documents")
        abandoned = [os.path.join(custom, ".kelm-a1b2c3.partial"),
                     os.path.join(custom_docs, "3", ".kelm-bbbbbb.partial"),
                     os.path.join(self.s.default_folder, ".kelm-cccccc.partial"),
                     os.path.join(self.cache, "3", ".kelm-dddddd.partial")]
        old_but_kept = [os.path.join(custom_docs, "3", ".kelm-backup-eeeeee.partial"),
                        os.path.join(custom_docs, "3", "0f8c3e0a_.kelm-ffffff.partial"),
                        os.path.join(self.cache, "3", ".kelm-gggggg.partial.pdf"),
                        # The documents folder of a data folder not in use is not swept.
                        os.path.join(self.docs, "3", ".kelm-hhhhhh.partial")]
        young = os.path.join(custom_docs, "3", ".kelm-iiiiii.partial")
        held = os.path.join(custom_docs, "3", ".kelm-jjjjjj.partial")
        two_hours_ago = time.time() - 2 * 3600
        for path in abandoned + old_but_kept + [young, held]:
            write(path, b"part of a copy")
            if path != young:
                os.utime(path, (two_hours_ago, two_hours_ago))
        # A live writer in another process holds its temporary so, on Linux;
        # wine keeps the holds of Windows programs to itself.
        if WINEPREFIX:
            abandoned.append(held)
        else:
            fd = os.open(held, os.O_RDONLY)
            self.addCleanup(os.close, fd)
            fcntl.flock(fd, fcntl.LOCK_EX)
            old_but_kept.append(held)
        self.assertOk(self.s.call("get_data_dir"))
        for path in abandoned:
            self.assertFalse(os.path.exists(path), path)
        for path in old_but_kept + [young]:
            self.assertTrue(os.path.exists(path), path)

    def test_an_imported_document_never_takes_the_name_of_a_temporary(self):
        write(os.path.join(self.staging, "documents", "1", "u_a"), "a")
        for name in [".kelm-abc123.partial", ".kelm-backup-abc123.partial"]:
            with self.subTest(name=name):
                answer = self.s.call("import_backup_document", self.import_document("documents/1/u_a", 1, name)["args"])
                if name.startswith(".kelm-backup-"):
                    self.assertOk(answer, None)
                else:
                    self.assertFails(answer, "invalid backup: invalid target filename")
        self.assertEqual(files_under(self.docs), ["1/", "1/.kelm-backup-abc123.partial"])


@unittest.skipIf(WINEPREFIX, "links made on the Linux side are no Windows links to wine")
class PlantedLinks(WholeFiles):
    def link(self, at, to):
        os.makedirs(os.path.dirname(at), exist_ok=True)
        os.symlink(to, at)

    def test_a_link_at_the_name_is_replaced_and_its_target_left_alone(self):
        write(os.path.join(self.outside, "victim.txt"), "outside the data folder")
        write(os.path.join(self.staging, "documents", "1", "u_cv.pdf"), "staged cv")
        write(os.path.join(self.docs, "4", "u_cv.pdf"), "stored cv")
        cases = [
            ("imported document", os.path.join(self.docs, "4", "u_link.pdf"), "victim.txt",
             self.import_document("documents/1/u_cv.pdf", 4, "u_link.pdf"), b"staged cv"),
            ("viewer copy, dangling link", os.path.join(self.cache, "4", "Dangling.pdf"), "planted.pdf",
             self.prepare(4, "4/u_cv.pdf", "Dangling.pdf"), b"stored cv"),
            ("viewer copy, link to a file", os.path.join(self.cache, "4", "Linked.pdf"), "victim.txt",
             self.prepare(4, "4/u_cv.pdf", "Linked.pdf"), b"stored cv"),
        ]
        for name, at, to, request, content in cases:
            with self.subTest(name):
                self.link(at, os.path.join(self.outside, to))
                answers, proc = self.s.run([request])
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertOk(answers[0])
                self.assertFalse(os.path.islink(at))
                self.assertEqual(read(at), content)
                self.assertEqual(files_under(self.outside), ["victim.txt"])
                self.assertEqual(read(os.path.join(self.outside, "victim.txt")), b"outside the data folder")


@unittest.skipIf(WINEPREFIX, "FIFOs and devices are Linux files")
class NoRegularFile(WholeFiles):
    def test_a_fifo_or_a_device_as_source_fails_at_once_and_leaves_nothing(self):
        fifo = os.path.join(self.s.root, "picked", "pipe.pdf")
        os.makedirs(os.path.dirname(fifo))
        os.mkfifo(fifo)
        os.makedirs(os.path.join(self.docs, "5"))
        os.mkfifo(os.path.join(self.docs, "5", "u_pipe.pdf"))
        os.makedirs(os.path.join(self.staging, "documents", "1"))
        os.mkfifo(os.path.join(self.staging, "documents", "1", "u_pipe.pdf"))
        out = os.path.join(self.s.root, "out")
        os.makedirs(out)
        os.mkfifo(os.path.join(out, "backup.zip"))
        cases = [
            (self.attach(7, fifo), os.path.join(self.docs, "7"), [], NOT_REGULAR),
            (self.attach(8, "/dev/zero"), os.path.join(self.docs, "8"), [], NOT_REGULAR),
            (self.prepare(5, "5/u_pipe.pdf", "Pipe.pdf"), os.path.join(self.cache, "5"), [], NOT_REGULAR),
            (self.import_document("documents/1/u_pipe.pdf", 6, "u_pipe.pdf"), os.path.join(self.docs, "6"), [],
             NOT_REGULAR),
            (self.backup(os.path.join(out, "backup.zip"), []), out, ["backup.zip"],
             "io error: No such device or address (os error 6)"),
        ]
        answers, proc = self.s.run([request for request, _, _, _ in cases], timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for i, (request, folder, left, failure) in enumerate(cases):
            with self.subTest(cmd=request["cmd"], args=request["args"]):
                self.assertFails(answers[i], failure)
                self.assertEqual(os.listdir(folder), left)


class BackupTemporary(WholeFiles):
    def test_a_destination_name_of_any_length_gets_its_archive_and_nothing_beside(self):
        # 255 bytes is the longest name the file system holds.
        out = os.path.join(self.s.root, "out")
        names = by_platform([("b" * 232) + ".zip", ("b" * 251) + ".zip"], [("b" * 120) + ".zip"])
        for name in names:
            with self.subTest(length=len(name)):
                answers, proc = self.s.run([self.backup(os.path.join(out, name), [])])
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertOk(answers[0], 0)
                with zipfile.ZipFile(os.path.join(out, name)) as z:
                    self.assertEqual(z.namelist(), ["manifest.json", "data.json"])
                self.assertEqual(os.listdir(out), [name])
                os.remove(os.path.join(out, name))


if __name__ == "__main__":
    unittest.main()
