"""Backups of documents that compress, that do not, and of both at once, as
three decoders that share no code with the program read them: Info-ZIP's
unzip, Python's zipfile and 7-Zip. Documents are compressed in pieces of
1 MiB, each piece either compressed or stored, and joined into one stream."""

import os
import random
import subprocess
import unittest
import zipfile

from test_backup import BackupTest, write

PLATFORMS = ("linux", "windows")

MIB = 1 << 20


def text(size, seed):
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11)))
             for _ in range(3000)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])


def noise(size, seed):
    return random.Random(seed).randbytes(size)


class PiecesJoin(BackupTest):
    def test_every_mix_of_pieces_reads_back_whole(self):
        t, r = text(3 * MIB, 1), noise(3 * MIB, 2)
        # Each document as its runs: text to compress, random bytes to store.
        runs = {
            "1/alternating.pdf": [t[:MIB], r[:MIB], t[:MIB], r[:MIB], t[:MIB]],
            "1/boundaries inside runs.docx":
                [t[:MIB + MIB // 2], r[:2 * MIB + MIB // 4], t[:3 * MIB // 4], r[:300_000]],
            "2/one piece.png": [r[:300_000]],
            "2/one piece.txt": [t[:300_000]],
            "2/empty.txt": [],
            "3/whole pieces.jpg": [r],
        }
        docs = {stored: b"".join(parts) for stored, parts in runs.items()}
        random_bytes = sum(len(p) for parts in runs.values() for p in parts if p[:1000] == r[:1000])
        text_bytes = sum(map(len, docs.values())) - random_bytes
        for stored, data in docs.items():
            write(os.path.join(self.docs, stored), data)
        dest = os.path.join(self.out, "backup.zip")
        self.assertOk(self.backup(dest, list(docs)), sum(map(len, docs.values())))

        with zipfile.ZipFile(dest) as z:
            self.assertIsNone(z.testzip())
            for stored, data in docs.items():
                with self.subTest(document=stored):
                    info = z.getinfo("documents/" + stored)
                    self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
                    self.assertEqual(z.read(info), data)
        # Random bytes are stored, five bytes of header per 64 KiB, and text
        # shrinks to less than half.
        self.assertLess(os.path.getsize(dest), random_bytes * 1.0001 + text_bytes / 2)
        tested = subprocess.run(["unzip", "-t", dest], capture_output=True, text=True)
        self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
        self.assertIn("No errors detected", tested.stdout)
        tested = subprocess.run(["7z", "t", dest], capture_output=True, text=True)
        self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
        self.assertIn("Everything is Ok", tested.stdout)
        self.assertIn(f"Files: {len(docs) + 2}", tested.stdout)


if __name__ == "__main__":
    unittest.main()
