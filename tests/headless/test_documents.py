"""The document commands and the viewerdoc scheme as the page uses them."""

import json
import os
import stat
import unittest
import urllib.parse

from harness import WINEPREFIX, SessionTest, by_platform, body, program_join, program_path, raw_value

PLATFORMS = ("linux", "windows")

# The system's words for a file that is not there; Windows tells apart a
# file missing from its folder and a folder missing on the way to it.
NOT_FOUND = by_platform("No such file or directory (os error 2)", "File not found. (os error 2)")
FOLDER_NOT_FOUND = by_platform(NOT_FOUND, "Path not found. (os error 3)")


def component(name):
    """The page's encodeURIComponent."""
    return urllib.parse.quote(name, safe="-_.!~*'()")


def viewer_uri(app_id, name):
    return f"viewerdoc://localhost/{app_id}/{component(name)}"


class DocumentSession(SessionTest):
    def setUp(self):
        super().setUp()

    def picked(self, name, content=b""):
        path = os.path.join(self.s.root, "picked", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def attach(self, app_id, path):
        answer = self.s.call("attach_document", {"applicationId": app_id, "srcPath": program_path(path)})
        self.assertOk(answer)
        return answer["value"]

    def prepare(self, app_id, stored_path, name):
        return self.s.call("prepare_document_for_viewing",
                           {"applicationId": app_id, "storedPath": stored_path, "desiredName": name})

    def get(self, uri):
        answers, proc = self.s.run([{"scheme": "viewerdoc", "uri": uri}])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return answers[0]

    def documents(self, data_dir=None):
        return os.path.join(data_dir or self.s.default_folder, "documents")


class Arguments(DocumentSession):
    def test_the_first_missing_or_mistyped_key_in_reading_order_decides(self):
        cases = [
            ("attach_document", {}, "applicationId",
             "command attach_document missing required key applicationId"),
            ("attach_document", {"applicationId": "5", "srcPath": "/x"}, "applicationId",
             'invalid type: string "5", expected i64'),
            ("attach_document", {"applicationId": 1.5, "srcPath": "/x"}, "applicationId",
             "invalid type: floating point `1.5`, expected i64"),
            ("attach_document", {"applicationId": 1}, "srcPath",
             "command attach_document missing required key srcPath"),
            ("delete_document_file", {"storedPath": None}, "storedPath",
             "invalid type: null, expected a string"),
            ("delete_application_documents", {"applicationId": 9223372036854775808}, "applicationId",
             "invalid value: integer `9223372036854775808`, expected i64"),
            ("delete_application_documents", {"applicationId": 18446744073709551616}, "applicationId",
             "invalid value: integer `18446744073709551616`, expected i64"),
            ("prepare_document_for_viewing", {"applicationId": -9223372036854775809}, "applicationId",
             "invalid value: integer `-9223372036854775809`, expected i64"),
            ("resolve_document_path", {"app": 1, "state": 2}, "storedPath",
             "command resolve_document_path missing required key storedPath"),
            ("prepare_document_for_viewing", {"storedPath": "1/a", "desiredName": "a"}, "applicationId",
             "command prepare_document_for_viewing missing required key applicationId"),
            ("prepare_document_for_viewing", {"applicationId": 1, "storedPath": "1/a"}, "desiredName",
             "command prepare_document_for_viewing missing required key desiredName"),
        ]
        answers, proc = self.s.run([{"cmd": c, "args": a} for c, a, _, _ in cases])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for i, (cmd, _, key, reason) in enumerate(cases):
            with self.subTest(cmd=cmd, i=i):
                self.assertFails(answers[i], f"invalid args `{key}` for command `{cmd}`: {reason}")
        self.assertFalse(os.path.exists(self.documents()))


class Documents(DocumentSession):
    def test_attach_answers_the_record_in_its_own_key_order(self):
        src = self.picked("Résumé 2024.pdf", b"%PDF-1.7")
        answer = self.s.call("attach_document", {"applicationId": -3, "srcPath": program_path(src)})
        self.assertOk(answer)
        value = answer["value"]
        self.assertRegex(value["stored_path"],
                         r"^-3/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}_Résumé 2024\.pdf$")
        self.assertEqual(raw_value(answer),
                         '{"stored_path":' + json.dumps(value["stored_path"], ensure_ascii=False) +
                         ',"original_filename":"Résumé 2024.pdf","size_bytes":8}')
        with open(os.path.join(self.documents(), value["stored_path"]), "rb") as f:
            self.assertEqual(f.read(), b"%PDF-1.7")

    def test_attach_failures(self):
        missing = os.path.join(self.s.root, "picked", "gone.pdf")
        self.assertFails(self.s.call("attach_document", {"applicationId": 1, "srcPath": "/tmp/.."}),
                         "invalid filename")
        self.assertFalse(os.path.exists(self.s.default_folder))
        self.assertFails(self.s.call("attach_document", {"applicationId": 1, "srcPath": program_path(missing)}),
                         "io error: " + FOLDER_NOT_FOUND)
        self.assertTrue(os.path.isdir(os.path.join(self.documents(), "1")))

    def test_a_read_only_source_gives_a_read_only_copy_that_delete_still_removes(self):
        src = self.picked("locked.pdf", b"locked")
        os.chmod(src, 0o444)
        stored = self.attach(2, src)["stored_path"]
        copy = os.path.join(self.documents(), stored)
        self.assertEqual(stat.S_IMODE(os.stat(copy).st_mode), 0o444)
        self.assertOk(self.s.call("delete_document_file", {"storedPath": stored}), None)
        self.assertFalse(os.path.exists(copy))

    def test_delete_and_resolve(self):
        stored = self.attach(4, self.picked("a.txt", b"a"))["stored_path"]
        resolved = self.s.call("resolve_document_path", {"storedPath": stored})
        self.assertOk(resolved, program_join(program_path(self.documents()), stored))
        cases = [
            ("delete_document_file", {"storedPath": stored}, None),
            ("delete_document_file", {"storedPath": stored}, None),
            ("delete_document_file", {"storedPath": "4"},
             "io error: " + by_platform("Is a directory (os error 21)", "Access denied. (os error 5)")),
            ("delete_document_file", {"storedPath": "../jobs.db"}, "invalid filename"),
            ("resolve_document_path", {"storedPath": "C:/4/a.txt"}, "invalid filename"),
            ("delete_application_documents", {"applicationId": 4}, None),
            ("delete_application_documents", {"applicationId": 4}, None),
        ]
        for cmd, args, failure in cases:
            with self.subTest(cmd=cmd, args=args):
                answer = self.s.call(cmd, args)
                if failure is None:
                    self.assertOk(answer)
                    self.assertEqual(raw_value(answer), "null")
                else:
                    self.assertFails(answer, failure)
        self.assertFalse(os.path.exists(os.path.join(self.documents(), "4")))
        self.assertTrue(os.path.isdir(self.documents()))

    def test_a_plain_file_named_documents_fails_every_command_with_an_io_error(self):
        os.makedirs(self.s.default_folder)
        with open(self.documents(), "w") as f:
            f.write("not a folder")
        calls = [
            ("attach_document", {"applicationId": 1, "srcPath": program_path(self.picked("a.pdf"))}),
            ("delete_document_file", {"storedPath": "1/u_a.pdf"}),
            ("delete_application_documents", {"applicationId": 1}),
            ("resolve_document_path", {"storedPath": "1/u_a.pdf"}),
            ("prepare_document_for_viewing", {"applicationId": 1, "storedPath": "1/u_a.pdf",
                                              "desiredName": "a.pdf"}),
        ]
        answers, proc = self.s.run([{"cmd": c, "args": a} for c, a in calls])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for i, (cmd, _) in enumerate(calls):
            with self.subTest(cmd=cmd):
                self.assertFalse(answers[i]["ok"])
                self.assertTrue(answers[i]["error"].startswith("io error: "), answers[i])

    def test_fifty_deletions_and_attaches_sent_at_once_each_answer_their_own_call(self):
        src = program_path(self.picked("cv.pdf", b"x" * 4096))
        setup, proc = self.s.run([{"cmd": "attach_document", "args": {"applicationId": 100 + i, "srcPath": src}}
                                  for i in range(50)])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        requests = []
        for i in range(50):
            requests.append({"id": f"delete-{i}", "cmd": "delete_application_documents",
                             "args": {"applicationId": 100 + i}})
            requests.append({"id": f"attach-{i}", "cmd": "attach_document",
                             "args": {"applicationId": i, "srcPath": src}})
        answers, proc = self.s.run(requests)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(len(answers), 100)
        for i in range(50):
            self.assertOk(answers[f"delete-{i}"], None)
            self.assertFalse(os.path.exists(os.path.join(self.documents(), str(100 + i))))
            attached = answers[f"attach-{i}"]
            self.assertOk(attached)
            self.assertTrue(attached["value"]["stored_path"].startswith(f"{i}/"), attached)
            self.assertEqual(attached["value"]["size_bytes"], 4096)
        self.assertEqual(len(os.listdir(self.documents())), 50)


class Viewer(DocumentSession):
    def test_the_pages_own_address_serves_the_prepared_copy(self):
        stored = self.attach(-5, self.picked("cv.pdf", b"%PDF bytes"))["stored_path"]
        # A double quote cannot stand in a Windows file name (the page removes it).
        name = by_platform('CV - Ünïcödé Corp - Señor "Dev" - 2024-05-01.PDF',
                           "CV - Ünïcödé Corp - Señor Dev - 2024-05-01.PDF")
        prepared = self.prepare(-5, stored, name)
        self.assertOk(prepared, program_join(self.s.default_dir, "viewer-cache", "-5", name))
        answer = self.get(viewer_uri(-5, name) + "?t=1")
        self.assertEqual(answer["status"], 200, body(answer))
        self.assertEqual(answer["headers"], [
            ["Content-Type", "application/pdf"],
            ["Content-Disposition", 'inline; filename="CV - Ünïcödé Corp - Señor Dev - 2024-05-01.PDF"'],
            ["Cache-Control", "no-cache"],
        ])
        self.assertEqual(body(answer), b"%PDF bytes")

    def test_a_custom_data_folder_keeps_the_viewer_cache_in_the_default_folder(self):
        custom = os.path.join(self.s.root, "custom")
        self.assertOk(self.s.call("set_data_dir", {"newDir": program_path(custom)}), None)
        stored = self.attach(7, self.picked("a.txt", b"from custom"))["stored_path"]
        self.assertTrue(os.path.isfile(os.path.join(self.documents(custom), stored)))
        self.assertOk(self.prepare(7, stored, "a.txt"),
                      program_join(self.s.default_dir, "viewer-cache", "7", "a.txt"))
        self.assertFalse(os.path.exists(os.path.join(custom, "viewer-cache")))
        self.assertEqual(body(self.get(viewer_uri(7, "a.txt"))), b"from custom")

    def test_prepare_failures(self):
        cases = [
            ({"desiredName": "   ", "storedPath": "1/u_a.pdf"}, "invalid filename"),
            ({"desiredName": "CV..pdf", "storedPath": "1/u_a.pdf"}, "invalid filename"),
            ({"desiredName": "a.pdf", "storedPath": "1/../u_a.pdf"}, "invalid filename"),
        ]
        for args, failure in cases:
            with self.subTest(args=args):
                self.assertFails(self.prepare(1, args["storedPath"], args["desiredName"]), failure)
        self.assertFalse(os.path.exists(self.s.default_folder))
        self.assertFails(self.prepare(1, "1/u_a.pdf", "a.pdf"), "path error: source not found: " +
                         program_join(program_path(self.documents()), "1/u_a.pdf"))
        self.assertFalse(os.path.exists(os.path.join(self.s.default_folder, "viewer-cache")))

    def test_decoding_of_the_name(self):
        cache = os.path.join(self.s.default_folder, "viewer-cache", "3")
        os.makedirs(cache)
        for name in ["a%", "a%zz.txt", "%41.txt", "é.txt", "\ufffd.txt"]:
            with open(os.path.join(cache, name), "w") as f:
                f.write(name)
        replaced = program_join(program_path(cache), "\ufffd\ufffd.txt")
        cases = [
            ("a%", 200, "a%"),
            ("a%zz.txt", 200, "a%zz.txt"),
            ("%c3%a9.txt", 200, "é.txt"),
            ("%2541.txt", 200, "%41.txt"),
            ("%FF.txt", 200, "\ufffd.txt"),
            ("a%2Fb.txt", 404, "invalid filename"),
            ("a%5Cb.txt", 404, "invalid filename"),
            ("a/b.txt", 404, "invalid filename"),
            # A truncated sequence is one maximal invalid subpart: one U+FFFD.
            ("%E2%82.txt", 200, "\ufffd.txt"),
            ("%E2%82%FF.txt", 404, f"could not read {replaced}: {NOT_FOUND}"),
        ]
        requests = [{"scheme": "viewerdoc", "uri": f"viewerdoc://localhost/3/{piece}"} for piece, _, _ in cases]
        answers, proc = self.s.run(requests)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for i, (piece, status, text) in enumerate(cases):
            with self.subTest(piece=piece):
                self.assertEqual(answers[i]["status"], status)
                self.assertTrue(body(answers[i]).decode().startswith(text), body(answers[i]))

    def test_request_failures(self):
        cases = [
            ("viewerdoc://localhost", "missing filename"),
            ("viewerdoc://localhost///", "missing filename"),
            ("viewerdoc://localhost/5", "missing filename"),
            ("viewerdoc://localhost/5/", "invalid filename"),
            ("viewerdoc://localhost/a.b/x.pdf", "missing application id"),
            ("viewerdoc://localhost/5/gone.pdf",
             "could not read " + program_join(self.s.default_dir, "viewer-cache", "5", "gone.pdf") +
             ": " + FOLDER_NOT_FOUND),
        ]
        answers, proc = self.s.run([{"scheme": "viewerdoc", "uri": uri} for uri, _ in cases])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for i, (uri, text) in enumerate(cases):
            with self.subTest(uri=uri):
                self.assertEqual(answers[i]["status"], 404)
                self.assertEqual(answers[i]["headers"], [])
                self.assertEqual(body(answers[i]).decode(), text)

    def test_a_delete_character_in_the_name_is_no_header_value(self):
        stored = self.attach(8, self.picked("a.pdf", b"x"))["stored_path"]
        self.assertOk(self.prepare(8, stored, "del\x7f.pdf"))
        answer = self.get(viewer_uri(8, "del\x7f.pdf"))
        self.assertEqual(answer["status"], 404)
        self.assertEqual(body(answer), b"failed to parse header value")

    def test_a_copy_replaced_under_the_same_name_is_served_fresh(self):
        first = self.attach(9, self.picked("one.txt", b"first"))["stored_path"]
        second = self.attach(9, self.picked("two.txt", b"second version"))["stored_path"]
        for stored, content in [(first, b"first"), (second, b"second version")]:
            self.assertOk(self.prepare(9, stored, "Shown.txt"))
            self.assertEqual(body(self.get(viewer_uri(9, "Shown.txt"))), content)

    @unittest.skipIf(by_platform(False, True), "Windows has no FIFO in its folders")
    def test_a_fifo_in_the_viewer_cache_is_refused_at_once(self):
        cache = os.path.join(self.s.default_folder, "viewer-cache", "4")
        os.makedirs(cache)
        os.mkfifo(os.path.join(cache, "pipe.pdf"))
        # Nobody ever writes to the FIFO: an open that waited would never end,
        # and the harness's time limit would fail the test.
        answer = self.get(viewer_uri(4, "pipe.pdf"))
        self.assertEqual(answer["status"], 404)
        self.assertEqual(body(answer).decode(), "could not read " + os.path.join(cache, "pipe.pdf") +
                         ": Invalid argument (os error 22)")

    @unittest.skipIf(by_platform(False, True), "links are made with the system's calls, on Linux")
    def test_links_in_the_viewer_cache_lead_nowhere_out_of_it(self):
        cache = os.path.join(self.s.default_folder, "viewer-cache")
        outside = os.path.join(self.s.root, "outside")
        for name in ["secret.txt", os.path.join("mid", "cv.txt")]:
            os.makedirs(os.path.dirname(os.path.join(outside, name)), exist_ok=True)
            with open(os.path.join(outside, name), "w") as f:
                f.write("outside the cache")
        os.makedirs(os.path.join(cache, "7"))
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(cache, "7", "link.txt"))
        os.symlink(outside, os.path.join(cache, "8"))
        os.makedirs(os.path.join(cache, "9"))
        os.symlink(os.path.join(outside, "mid"), os.path.join(cache, "9", "mid"))
        link_met = "Too many levels of symbolic links (os error 40)"
        cases = [
            ("7/link.txt", f"could not read {os.path.join(cache, '7', 'link.txt')}: {link_met}"),
            ("8/secret.txt", f"could not read {os.path.join(cache, '8', 'secret.txt')}: {link_met}"),
            ("9/mid%2Fcv.txt", "invalid filename"),
            ("9/mid/cv.txt", "invalid filename"),
        ]
        answers, proc = self.s.run([{"scheme": "viewerdoc", "uri": f"viewerdoc://localhost/{piece}"}
                                    for piece, _ in cases])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for i, (piece, text) in enumerate(cases):
            with self.subTest(piece=piece):
                self.assertEqual(answers[i]["status"], 404)
                self.assertEqual(body(answers[i]).decode(), text)

    @unittest.skipIf(by_platform(False, True), "links are made with the system's calls, on Linux")
    def test_a_copy_is_never_written_through_a_link_in_the_viewer_cache(self):
        outside = os.path.join(self.s.root, "outside")
        os.makedirs(outside)
        cache = os.path.join(self.s.default_folder, "viewer-cache")
        os.makedirs(cache)
        os.symlink(outside, os.path.join(cache, "8"))
        stored = self.attach(8, self.picked("cv.txt", b"mine"))["stored_path"]
        shown = self.prepare(8, stored, "cv.txt")
        self.assertOk(shown)
        self.assertEqual(shown["value"], os.path.join(cache, "8", "cv.txt"))
        self.assertFalse(os.path.islink(os.path.join(cache, "8")))
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(body(self.get(viewer_uri(8, "cv.txt"))), b"mine")

    def test_requests_sent_at_once_all_answer(self):
        stored = self.attach(1, self.picked("a.txt", b"same"))["stored_path"]
        self.assertOk(self.prepare(1, stored, "a.txt"))
        answers, proc = self.s.run([{"scheme": "viewerdoc", "uri": viewer_uri(1, "a.txt")} for _ in range(50)])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(len(answers), 50)
        for i in range(50):
            self.assertEqual(body(answers[i]), b"same")


class ViewerRace(DocumentSession):
    # Copies written in place came out mixed in one round of eight, and in
    # the 31st at the latest; a round takes a few hundredths of a second.
    ROUNDS = 100

    def test_racing_preparations_of_one_copy_leave_one_of_them_whole(self):
        big = self.attach(1, self.picked("big.pdf", b"A" * 8_000_000))["stored_path"]
        small = self.attach(1, self.picked("small.pdf", b"B" * 100))["stored_path"]
        folder = os.path.join(self.s.default_folder, "viewer-cache", "1")
        whole = {(8_000_000, b"A", b"A"), (100, b"B", b"B")}
        burst = [{"cmd": "prepare_document_for_viewing",
                  "args": {"applicationId": 1, "storedPath": stored, "desiredName": "race.pdf"}}
                 for stored in (big, small, big, small)]
        with self.s.live() as live:
            for round in range(self.ROUNDS):
                answers = live.burst(burst)
                for i in range(len(burst)):
                    # Windows refuses a rename over a file that another
                    # preparation is replacing at that moment.
                    if WINEPREFIX and not answers[i]["ok"]:
                        self.assertFails(answers[i], "io error: Access denied. (os error 5)")
                    else:
                        self.assertOk(answers[i])
                with open(os.path.join(folder, "race.pdf"), "rb") as f:
                    data = f.read()
                with self.subTest(round=round):
                    self.assertIn((len(data), data[:1], data[-1:]), whole)
                    self.assertEqual(data.count(data[:1]), len(data))
                    self.assertEqual(os.listdir(folder), ["race.pdf"])


if __name__ == "__main__":
    unittest.main()
