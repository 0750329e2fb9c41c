"""The native dialogs, driven with the keyboard as a person would."""

import os
import subprocess
import threading
import time
import unittest

from browser import WindowTest


class Dialogs(WindowTest):
    def press_later(self, *keys):
        """Presses the keys in the next window that comes up: the dialog."""
        env = self.home.env()

        def visible():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env,
                                   capture_output=True, text=True)
            return set(found.stdout.split())

        before = visible()

        def press():
            deadline = time.monotonic() + 30
            while not visible() - before and time.monotonic() < deadline:
                time.sleep(0.1)
            time.sleep(0.5)
            subprocess.run(["xdotool", "key", "--delay", "100", *keys], env=env, check=True)

        presser = threading.Thread(target=press)
        presser.start()
        self.addCleanup(presser.join)

    def test_a_cancelled_dialog_answers_null(self):
        w = self.open()
        for cmd, options in [("plugin:dialog|open", {"multiple": False, "directory": True}),
                             ("plugin:dialog|open", {"filters": [{"name": "Zip", "extensions": ["zip"]}]}),
                             ("plugin:dialog|save", {"defaultPath": "backup.zip"})]:
            with self.subTest(cmd=cmd, options=options):
                self.press_later("Escape")
                answer = w.call(cmd, {"options": options})
                self.assertEqual(answer, {"ok": True, "value": None})

    def test_save_answers_the_chosen_path(self):
        w = self.open()
        folder = self.home.path("backups")
        os.makedirs(folder)
        target = os.path.join(folder, "kelm-backup.zip")
        self.press_later("Return")
        answer = w.call("plugin:dialog|save", {"options": {
            "defaultPath": target, "filters": [{"name": "Zip", "extensions": ["zip"]}]}})
        self.assertOk(answer, target)

    def test_a_message_is_confirmed_or_dismissed(self):
        w = self.open()
        for keys, confirmed in [(["Return"], True), (["Escape"], False)]:
            with self.subTest(keys=keys):
                self.press_later(*keys)
                self.assertOk(w.call("plugin:dialog|message", {
                    "message": "Delete it?", "title": "Kelm", "kind": "warning",
                    "okButtonLabel": "Delete", "cancelButtonLabel": "Keep"}), confirmed)

    def test_bad_options_fail_before_a_dialog_opens(self):
        w = self.open()
        self.assertFails(w.call("plugin:dialog|open", {}),
                         "invalid args `options` for command `open`: command open missing required key options")
        self.assertFails(w.call("plugin:dialog|open", {"options": {"multiple": "yes"}}),
                         "invalid args `options` for command `open`: invalid type: string \"yes\", "
                         "expected a boolean")
        self.assertFails(w.call("plugin:dialog|message", {"message": "x", "kind": "loud"}),
                         "invalid args `kind` for command `message`: unknown variant `loud`, expected one of "
                         "`info`, `warning`, `error`")


if __name__ == "__main__":
    unittest.main()
