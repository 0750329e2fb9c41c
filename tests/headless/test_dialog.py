"""Dialogs without a desktop: every one answers as if cancelled."""

import unittest

from harness import SessionTest


class HeadlessDialogs(SessionTest):
    def test_every_dialog_answers_cancelled(self):
        answers, proc = self.s.run([
            {"cmd": "plugin:dialog|open", "args": {"options": {"multiple": True, "directory": False}}},
            {"cmd": "plugin:dialog|open", "args": {"options": {"filters": [{"name": "Zip", "extensions": ["zip"]}]}}},
            {"cmd": "plugin:dialog|save", "args": {"options": {"defaultPath": "backup.zip"}}},
            {"cmd": "plugin:dialog|message", "args": {"message": "Hello", "kind": "info"}},
        ])
        self.assertEqual(proc.returncode, 0)
        self.assertEqual([answers[i]["raw"].split('"value":', 1)[1] for i in range(4)],
                         ["null}", "null}", "null}", "false}"])

    def test_arguments_are_read_before_anything_opens(self):
        cases = [
            ("plugin:dialog|save", {}, "invalid args `options` for command `save`: "
                                       "command save missing required key options"),
            ("plugin:dialog|save", {"options": []}, "invalid args `options` for command `save`: "
                                                    "invalid type: sequence, expected a map"),
            ("plugin:dialog|open", {"options": {"filters": [{"name": "Zip"}]}},
             "invalid args `options` for command `open`: a filter needs an `extensions` list"),
            ("plugin:dialog|open", {"options": {"title": 5}},
             "invalid args `options` for command `open`: invalid type: integer `5`, expected a string"),
            ("plugin:dialog|message", {"message": None},
             "invalid args `message` for command `message`: invalid type: null, expected a string"),
            ("plugin:dialog|open", {"options": None},
             "invalid args `options` for command `open`: invalid type: null, expected a map"),
            ("plugin:dialog|message", {"message": ["x"]},
             "invalid args `message` for command `message`: invalid type: sequence, expected a string"),
        ]
        answers, _ = self.s.run([{"cmd": cmd, "args": args} for cmd, args, _ in cases])
        for i, (cmd, args, text) in enumerate(cases):
            with self.subTest(cmd=cmd, args=args):
                self.assertFails(answers[i], text)

    def test_a_command_the_plugin_lacks_is_not_available(self):
        self.assertFails(self.s.call("plugin:dialog|ask", {"message": "x"}),
                         "Command plugin:dialog|ask not allowed by ACL")


if __name__ == "__main__":
    unittest.main()
