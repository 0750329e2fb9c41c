"""Refusals as the page meets them: the gate, calls the shell cannot read,
other documents, addresses that are not the program's page."""

import time
import unittest

from selenium.common.exceptions import JavascriptException

from browser import WindowTest

# A call handed to the shell's script as the entry point hands it, the
# message text as given; answers the shell's reply to it.
RAW_CALL = ("const [message] = arguments;"
            "document.addEventListener('kelm-ipc-reply', (e) => {"
            "  const [id, ok, value] = JSON.parse(e.detail); if (id === 424242) done({ok, value}); });"
            "document.dispatchEvent(new CustomEvent('kelm-ipc-call', {detail: '424242\\n' + message}));")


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
        # Far deeper than the page itself could serialise, straight to the shell.
        raw = '{"cmd": "get_data_dir", "args": ' + "[" * 100000 + "]" * 100000 + "}"
        self.assertEqual(w.script(RAW_CALL, raw), {"ok": False, "value": too_deep})
        self.assertEqual(w.script(RAW_CALL, "not json"),
                         {"ok": False, "value": "invalid call: expected {cmd, args}"})
        self.assertOk(w.call("get_data_dir"))

    def test_functions_the_page_replaces_see_no_secret_of_a_call(self):
        w = self.open()
        # The page's own JSON.stringify replaced, and a toJSON on every
        # object: what they are handed is kept, and the call still works.
        seen = w.script(
            "const seen = []; const original = JSON.stringify;"
            "JSON.stringify = (...a) => { seen.push(['stringify', a]); return original(...a); };"
            "Object.prototype.toJSON = function () { seen.push(['toJSON', Object.keys(this)]); return this; };"
            "window.__KELM_IPC__.invoke('get_data_dir').then((dir) => {"
            "  delete Object.prototype.toJSON; JSON.stringify = original; done([typeof dir, seen]); });")
        answered, seen = seen
        self.assertEqual(answered, "string")
        # The entry point uses its own JSON.stringify; the objects it
        # serialises are the call's message (the page's own calls go the same
        # way meanwhile) and its arguments, and a message holds nothing else.
        self.assertEqual({kind for kind, _ in seen}, {"toJSON"})
        messages = [keys for _, keys in seen if "cmd" in keys]
        self.assertTrue(messages)
        self.assertEqual({tuple(keys) for keys in messages}, {("cmd", "args")})

    def test_a_frame_of_another_document_gets_no_entry_point(self):
        w = self.open()
        # An empty frame on the viewer scheme: a document that is not the program's page.
        w.script("const f = document.createElement('iframe'); f.id = 'other';"
                 "f.onload = () => done(); f.src = 'viewerdoc://localhost/1/none.txt';"
                 "document.body.append(f);")
        w.driver.switch_to.frame(w.driver.find_element("id", "other"))
        self.assertEqual(w.driver.execute_script("return [typeof window.__KELM_IPC__, typeof window.webkit]"),
                         ["undefined", "undefined"])

    def test_the_top_document_stays_on_the_programs_page(self):
        w = self.open()
        w.script("const f = document.createElement('iframe'); f.id = 'other';"
                 "f.onload = () => done(); f.src = 'viewerdoc://localhost/1/none.txt';"
                 "document.body.append(f);")
        addresses = ["http://127.0.0.1:9/", "file:///etc/passwd", "about:blank", "kelm://localhost:99/",
                     "kelm://user@localhost/", "kelm://elsewhere/", "kelm://localhostx/",
                     "viewerdoc://localhost/1/x.txt"]
        for frame in [None, "other"]:
            for address in addresses:
                with self.subTest(address=address, frame=frame):
                    w.driver.switch_to.default_content()
                    if frame:
                        w.driver.switch_to.frame(w.driver.find_element("id", frame))
                    try:
                        w.driver.execute_script("top.location.href = arguments[0]", address)
                    except JavascriptException:
                        # The engine itself refuses most of them to a frame of
                        # another origin.
                        self.assertTrue(frame)
                    time.sleep(1)
                    w.driver.switch_to.default_content()
                    self.assertEqual(w.driver.execute_script("return location.href"),
                                     "kelm://localhost/index.html")
                    self.assertEqual(w.driver.title, "KELM")
        self.assertOk(w.call("get_data_dir"))


if __name__ == "__main__":
    unittest.main()
