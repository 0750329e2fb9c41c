"""The packaged context as the page meets it: the embedded assets over the
application scheme, the capability gate, and the app and opener plugins."""

import json
import os
import unittest

from harness import HEADLESS, SessionTest, body

DIST = os.path.join(os.path.dirname(os.path.abspath(HEADLESS)), "ui-dist")
ORIGIN = "kelm://localhost"

TYPES = {
    "/index.html": "text/html",
    "/assets/index-DujmG4z_.js": "text/javascript",
    "/assets/index-Cx6tOB0X.css": "text/css",
    "/icon.svg": "image/svg+xml",
    "/assets/icon-B86Bwi3M.png": "image/png",
}

GRANTED = {
    "app": ["bundle_type", "identifier", "name", "register_listener", "remove_listener",
            "supports_multiple_windows", "shell_version", "version"],
    "dialog": ["message", "open", "save"],
    "event": ["emit", "emit_to", "listen", "unlisten"],
    "image": ["from_bytes", "from_path", "new", "rgba", "size"],
    "menu": ["append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
             "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
             "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
             "set_checked", "set_enabled", "set_icon", "set_text", "text"],
    "opener": ["open_path", "open_url", "reveal_item_in_dir"],
    "path": ["basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
             "resolve_directory"],
    "resources": ["close"],
    "sql": ["close", "execute", "load", "select"],
    "tray": ["get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
             "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
             "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"],
    "webview": ["get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"],
    "window": ["activity_name", "available_monitors", "current_monitor", "cursor_position",
               "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
               "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
               "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
               "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
               "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"],
}
KEYS = [f"plugin:{plugin}|{command}" for plugin, commands in GRANTED.items() for command in commands]


def acl(key):
    return f"Command {key} not allowed by ACL"


def dist_file(key):
    with open(os.path.join(DIST, key[1:]), "rb") as f:
        return f.read()


class Assets(SessionTest):
    def fetch(self, paths):
        answers, proc = self.s.run([{"scheme": "kelm", "uri": ORIGIN + p} for p in paths])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return [answers[i] for i in range(len(paths))]

    def assertServes(self, answer, key):
        self.assertEqual(answer["status"], 200)
        self.assertEqual(answer["headers"], [["Content-Type", TYPES[key]]])
        self.assertEqual(body(answer), dist_file(key))

    def test_each_key_answers_its_file_with_its_type(self):
        for key, answer in zip(TYPES, self.fetch(list(TYPES))):
            with self.subTest(key=key):
                self.assertServes(answer, key)
                self.assertEqual(len(body(answer)), os.path.getsize(os.path.join(DIST, key[1:])))

    def test_paths_that_name_no_file_give_the_entry_page(self):
        paths = ["", "/", "/index.html", "/index.html?x=1#top", "/Index.html", "/settings",
                 "/assets/", "/assets", "/../index.html"]
        for path, answer in zip(paths, self.fetch(paths)):
            with self.subTest(path=path):
                self.assertServes(answer, "/index.html")

    def test_a_percent_encoded_path_is_decoded_first(self):
        cases = {"/icon%2Esvg": "/icon.svg", "/icon%2esvg/": "/icon.svg",
                 "/assets%2Findex-Cx6tOB0X.css": "/assets/index-Cx6tOB0X.css"}
        for (path, key), answer in zip(cases.items(), self.fetch(list(cases))):
            with self.subTest(path=path):
                self.assertServes(answer, key)

    def test_no_answer_carries_a_content_security_policy(self):
        for answer in self.fetch(list(TYPES) + ["/settings"]):
            names = [name.lower() for name, _ in answer["headers"]]
            self.assertNotIn("content-security-policy", names)

    def test_the_entry_page_loads_what_the_table_holds(self):
        page = dist_file("/index.html").decode()
        for needle in ['href="/icon.svg"', 'type="module" crossorigin src="/assets/index-DujmG4z_.js"',
                       'href="/assets/index-Cx6tOB0X.css"', 'id="root"', '"kelm-ui"', '"dark"']:
            self.assertIn(needle, page)
        self.assertIn(b"/assets/icon-B86Bwi3M.png", dist_file("/assets/index-DujmG4z_.js"))


class Gate(SessionTest):
    def call_all(self, calls):
        answers, proc = self.s.run(calls)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return [answers[i] for i in range(len(calls))]

    def test_every_granted_key_is_admitted_from_the_main_windows_page(self):
        self.assertEqual(len(KEYS), 102)
        answers = self.call_all([{"cmd": key, "args": {}} for key in KEYS])
        for key, answer in zip(KEYS, answers):
            with self.subTest(key=key):
                self.assertNotEqual(answer.get("error"), acl(key))

    def test_calls_outside_the_grant_are_refused(self):
        calls = [{"cmd": key, "args": {}} for key in [
            "plugin:window|close", "plugin:window|set_title", "plugin:window|start_dragging",
            "plugin:fs|read_file", "plugin:shell|execute", "plugin:sql|Load", "plugin:sql",
            "plugin:"]]
        calls += [{"cmd": "plugin:app|version", "args": {}, "window": window}
                  for window in ["settings", "Main", "main "]]
        calls += [{"cmd": key, "args": {}, "origin": "https://example.com/"}
                  for key in ["plugin:app|version", "plugin:sql|load", "get_db_info"]]
        for call, answer in zip(calls, self.call_all(calls)):
            with self.subTest(call=call):
                self.assertFails(answer, acl(call["cmd"]))

    def test_granted_keys_of_plugins_not_carried_say_so(self):
        for key in ["plugin:window|title", "plugin:path|join", "plugin:app|register_listener"]:
            with self.subTest(key=key):
                self.assertFails(self.s.call(key), f"Command {key} is not available in this program")


class AppPlugin(SessionTest):
    def test_answers_the_programs_identity(self):
        cases = {"version": "1.0.0", "name": "Kelm", "identifier": "kelm-app",
                 "shell_version": "1.0.0", "bundle_type": None, "supports_multiple_windows": True}
        for command, value in cases.items():
            with self.subTest(command=command):
                self.assertOk(self.s.call(f"plugin:app|{command}"), value)


class Opener(SessionTest):
    def setUp(self):
        super().setUp()
        self.record = os.path.join(self.s.root, "launches.jsonl")

    def run_calls(self, calls):
        answers, proc = self.s.run(calls, env=self.s.env(KELM_OPENER_RECORD=self.record))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return [answers[i] for i in range(len(calls))]

    def launches(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f]

    def test_open_url_opens_exactly_the_four_schemes_in_their_letters(self):
        allowed = ["https://example.com/job?id=1", "http://example.com", "mailto:hr@example.com",
                   "tel:+441234567"]
        refused = ["ftp://example.com", "file:///etc/passwd", "javascript:alert(1)", "HTTPS://example.com",
                   "Mailto:hr@example.com", "TEL:123", " https://example.com", "https:example.com",
                   "example.com"]
        answers = self.run_calls([{"cmd": "plugin:opener|open_url", "args": {"url": u}}
                                  for u in allowed + refused])
        for url, answer in zip(allowed, answers):
            with self.subTest(url=url):
                self.assertOk(answer, None)
        for url, answer in zip(refused, answers[len(allowed):]):
            with self.subTest(url=url):
                self.assertFails(answer, f"Not allowed to open url {url}")
        self.assertCountEqual(self.launches(), [{"command": "open_url", "target": u} for u in allowed])

    def test_a_named_program_is_refused(self):
        answers = self.run_calls([
            {"cmd": "plugin:opener|open_url", "args": {"url": "https://example.com", "with": "firefox"}},
            {"cmd": "plugin:opener|open_url", "args": {"url": "ftp://x", "with": "firefox"}},
            {"cmd": "plugin:opener|open_path", "args": {"path": "/tmp/cv.pdf", "with": "evince"}},
            {"cmd": "plugin:opener|open_url", "args": {"url": "https://example.com", "with": None}},
        ])
        self.assertFails(answers[0], "Not allowed to open url https://example.com with firefox")
        self.assertFails(answers[1], "Not allowed to open url ftp://x with firefox")
        self.assertFails(answers[2], "Not allowed to open path /tmp/cv.pdf with evince")
        self.assertOk(answers[3], None)
        self.assertEqual(self.launches(), [{"command": "open_url", "target": "https://example.com"}])

    def test_open_path_admits_any_path_and_reveal_shows_it(self):
        paths = ["/tmp/cv.pdf", "relative/letter.docx", "/", "C:\\Users\\me\\cv.pdf", "../x"]
        calls = [{"cmd": "plugin:opener|open_path", "args": {"path": p}} for p in paths]
        calls.append({"cmd": "plugin:opener|reveal_item_in_dir", "args": {"path": "/tmp/cv.pdf"}})
        for answer in self.run_calls(calls):
            self.assertOk(answer, None)
        expected = [{"command": "open_path", "target": p} for p in paths]
        expected.append({"command": "reveal_item_in_dir", "target": "/tmp/cv.pdf"})
        self.assertCountEqual(self.launches(), expected)

    def test_arguments_are_read_with_the_usual_failure_texts(self):
        answers = self.run_calls([
            {"cmd": "plugin:opener|open_url", "args": {}},
            {"cmd": "plugin:opener|open_url", "args": {"url": 5}},
            {"cmd": "plugin:opener|open_path", "args": {"path": "/x", "with": 1}},
        ])
        self.assertFails(answers[0], "invalid args `url` for command `open_url`: "
                                     "command open_url missing required key url")
        self.assertFails(answers[1], "invalid args `url` for command `open_url`: "
                                     "invalid type: integer `5`, expected a string")
        self.assertFails(answers[2], "invalid args `with` for command `open_path`: "
                                     "invalid type: integer `1`, expected a string")
        self.assertEqual(self.launches(), [])


if __name__ == "__main__":
    unittest.main()
