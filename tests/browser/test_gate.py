"""Refusals as the page meets them: the gate, forged calls, other documents."""

import time
import unittest

from browser import WindowTest

FORGED = ("window.webkit.messageHandlers.kelm.postMessage("
          "  JSON.stringify({token: arguments[0], cmd: arguments[1], args: {}}))"
          ".then((v) => done({ok: true, value: v}), (e) => done({ok: false, error: e.message}));")


class Gate(WindowTest):
    def test_commands_outside_the_grant_are_refused(self):
        w = self.open()
        for key in ["plugin:window|close", "plugin:window|set_title", "plugin:window|start_dragging",
                    "plugin:fs|read_file"]:
            with self.subTest(key=key):
                self.assertFails(w.call(key), f"Command {key} not allowed by ACL")

    def test_host_commands_from_the_page_pass_without_a_grant(self):
        w = self.open()
        info = self.assertOk(w.call("get_db_info"))
        self.assertEqual(info, {"connection_string": "sqlite:jobs.db", "needs_js_migrations": False})
        self.assertFails(w.call("no_such_command"), "Command no_such_command not found")

    def test_arguments_that_do_not_serialise_reject_with_a_text(self):
        w = self.open()
        answer = w.script("window.__KELM_IPC__.invoke('get_db_info', {n: 1n}).then("
                          "  () => done('resolved'), (e) => done(typeof e));")
        self.assertEqual(answer, "string")

    def test_calls_nested_beyond_the_limit_reject_with_a_text(self):
        w = self.open()
        too_deep = "JSON text nests deeper than 512 levels"
        nested_args = ("let v = 0; for (let i = 0; i < 600; i++) v = [v];"
                       "window.__KELM_IPC__.invoke('get_data_dir', {v}).then("
                       "  () => done('resolved'), (e) => done(e));")
        self.assertEqual(w.script(nested_args), too_deep)
        # Far deeper than the page itself could serialise, straight to the handler.
        raw = ("window.webkit.messageHandlers.kelm.postMessage("
               "  '{\"cmd\": \"get_data_dir\", \"args\": ' + '['.repeat(100000) + ']'.repeat(100000) + '}')"
               ".then(() => done('resolved'), (e) => done(e.message));")
        self.assertEqual(w.script(raw), too_deep)
        self.assertOk(w.call("get_data_dir"))

    def test_a_call_without_this_runs_token_counts_as_remote(self):
        w = self.open()
        for token in ["", "guess", None]:
            with self.subTest(token=token):
                answer = w.script(FORGED, token, "get_db_info")
                self.assertEqual(answer, {"ok": False, "error": "Command get_db_info not allowed by ACL"})

    def test_a_frame_of_another_document_gets_no_entry_point(self):
        w = self.open()
        # An empty frame on the viewer scheme: a document that is not the program's page.
        w.script("const f = document.createElement('iframe'); f.id = 'other';"
                 "f.onload = () => done(); f.src = 'viewerdoc://localhost/1/none.txt';"
                 "document.body.append(f);")
        w.driver.switch_to.frame(w.driver.find_element("id", "other"))
        self.assertIsNone(w.driver.execute_script("return window.__KELM_IPC__ ?? null"))
        self.assertEqual(w.script(FORGED, "guess", "get_data_dir"),
                         {"ok": False, "error": "Command get_data_dir not allowed by ACL"})

    def test_the_top_document_stays_on_the_programs_own_schemes(self):
        w = self.open()
        w.driver.execute_script("location.href = 'http://127.0.0.1:9/'")
        w.driver.execute_script("location.href = 'file:///etc/passwd'")
        time.sleep(1)
        self.assertEqual(w.driver.execute_script("return location.href"), "kelm://localhost/index.html")
        self.assertOk(w.call("get_data_dir"))


if __name__ == "__main__":
    unittest.main()
