"""A backup and a restore's host commands, called from the page."""

import json
import os
import unittest
import zipfile

from browser import WindowTest

APP_ID = 3


class BackupAndRestore(WindowTest):
    def test_a_backup_written_from_the_page_restores_its_document(self):
        w = self.open()
        source = self.home.path("résumé.txt")
        with open(source, "wb") as f:
            f.write(b"ten bytes!")
        doc = self.assertOk(self.need("attach_document", {"applicationId": APP_ID, "srcPath": source}))
        archive = self.home.path("backups", "kelm backup.zip")
        manifest = json.dumps({"schema_version": 6, "counts": {"documents": 1}}, indent=2)
        data = json.dumps({"applications": [{"id": APP_ID}]}, separators=(",", ":"))
        written = self.need("write_backup_zip", {
            "destPath": archive, "manifestJson": manifest, "dataJson": data,
            "documentStoredPaths": [doc["stored_path"], f"{APP_ID}/gone.pdf"]})
        self.assertOk(written, 10)
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(z.namelist(),
                             ["manifest.json", "data.json", "documents/" + doc["stored_path"]])

        prepared = self.assertOk(self.need("prepare_backup_import", {"srcPath": archive}))
        # The driver hands objects back with keys of its own order; the wire
        # order is checked by the headless tests.
        self.assertEqual(sorted(prepared), ["data_json", "manifest_json", "staging_dir"])
        self.assertEqual((prepared["manifest_json"], prepared["data_json"]), (manifest, data))
        self.assertOk(self.need("import_backup_document", {
            "stagingRelativePath": "documents/" + doc["stored_path"], "targetAppId": 9,
            "targetFilename": "restored.txt"}), None)
        with open(os.path.join(self.home.default_dir, "documents", "9", "restored.txt"), "rb") as f:
            self.assertEqual(f.read(), b"ten bytes!")
        self.assertOk(self.need("cleanup_backup_staging"), None)
        self.assertFalse(os.path.exists(prepared["staging_dir"]))

    def test_a_file_that_is_no_archive_fails_with_its_text(self):
        w = self.open()
        bogus = self.home.path("not a zip.zip")
        with open(bogus, "w") as f:
            f.write("plain text")
        answer = self.need("prepare_backup_import", {"srcPath": bogus})
        self.assertFalse(answer["ok"], answer)
        self.assertIn("Could not find EOCD", answer["error"])


if __name__ == "__main__":
    unittest.main()
