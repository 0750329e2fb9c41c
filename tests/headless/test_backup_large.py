"""Backups of large documents: one over 4 GiB (a sparse file, cheap on disk),
and many whose sum the program must not hold in memory."""

import json
import os
import subprocess
import tempfile
import unittest
import zipfile

from harness import HEADLESS, HEADLESS_COMMAND, by_platform, program_path
from test_backup import BackupTest, local_header, write

PLATFORMS = ("linux", "windows")

ZIP64_EXTRA = b"\x01\x00"


class LargeDocument(BackupTest):
    def test_only_the_large_entry_gets_zip64_records(self):
        big = os.path.join(self.docs, "1", "big.bin")
        os.makedirs(os.path.dirname(big))
        size = (4 << 30) + (1 << 20)
        with open(big, "wb") as f:
            f.truncate(size)
        write(os.path.join(self.docs, "1", "small.txt"), "after the big one")
        dest = os.path.join(self.out, "big.zip")
        self.assertOk(self.backup(dest, ["1/big.bin", "1/small.txt"]), size + 17)

        with zipfile.ZipFile(dest) as z, open(dest, "rb") as raw:
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos],
                             ["manifest.json", "data.json", "documents/1/big.bin",
                              "documents/1/small.txt"])
            self.assertEqual(infos[2].file_size, size)
            # Reaching the entry behind it needs the ZIP64 offsets to be right.
            self.assertEqual(z.read("documents/1/small.txt"), b"after the big one")
            with z.open("documents/1/big.bin") as f:
                self.assertEqual(f.read(1 << 20), bytes(1 << 20))
            for info in infos:
                zip64 = info.filename == "documents/1/big.bin"
                raw.seek(info.header_offset)
                _, local_extra = local_header(raw.read(30 + len(info.filename) + 64), 0)
                with self.subTest(entry=info.filename):
                    self.assertEqual(local_extra.startswith(ZIP64_EXTRA), zip64)
                    self.assertEqual(info.extra.startswith(ZIP64_EXTRA), zip64)
                    self.assertEqual((info.create_system, info.create_version), (3, 45))
            raw.seek(0)
            data = raw.read()
            zip64_end = data.rfind(b"PK\x06\x06")
            self.assertGreater(zip64_end, 0)
            self.assertEqual(data[zip64_end + 12:zip64_end + 14], b"\x2d\x03")
        listing = subprocess.run(["zipinfo", dest], capture_output=True, text=True, check=True)
        self.assertIn(f"{size} ", listing.stdout)


def sanitized():
    """Whether the harness is built with a sanitizer, whose allocator keeps freed memory."""
    with open(HEADLESS, "rb") as f:
        binary = f.read()
    return b"__asan_init" in binary or b"__tsan_init" in binary


class BoundedMemory(BackupTest):
    @unittest.skipIf(sanitized(), "a sanitizer's allocator holds on to freed memory")
    def test_peak_memory_does_not_grow_with_the_documents(self):
        mib = 1 << 20
        stored = []
        for i in range(96):
            write(os.path.join(self.docs, "1", f"d{i}"), os.urandom(mib))
            stored.append(f"1/d{i}")
        request = {"id": 1, "cmd": "write_backup_zip", "args": {
            "destPath": program_path(os.path.join(self.out, "b.zip")), "manifestJson": "{}", "dataJson": "{}",
            "documentStoredPaths": stored}}
        cpus = sorted(os.sched_getaffinity(0))[:2]
        with tempfile.NamedTemporaryFile("r") as peak:
            proc = subprocess.run(
                ["/usr/bin/time", "-f", "%M", "-o", peak.name, *HEADLESS_COMMAND],
                input=json.dumps(request) + "\n", capture_output=True, text=True,
                env=self.s.env(), preexec_fn=lambda: os.sched_setaffinity(0, cpus))
            self.assertIn('"ok":true', proc.stdout, proc.stderr)
            peak_mib = int(peak.read().split()[-1]) / 1024
        # Two workers keep a few pieces of 1 MiB in flight; the documents are 96 MiB.
        # Under wine the process also maps wine's libraries and the program:
        # about 80 MiB for a call that does nothing.
        self.assertLess(peak_mib, by_platform(48, 48 + 80))


if __name__ == "__main__":
    unittest.main()
