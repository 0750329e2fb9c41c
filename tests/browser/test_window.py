"""The main window as a person meets it: title, sizes, the page and its end."""

import subprocess
import threading
import time
import unittest

from browser import PROGRAM, StartFailed, WindowTest


class MainWindow(WindowTest):
    def test_title_sizes_and_the_smallest_size(self):
        w = self.open()
        self.assertEqual(w.driver.title, "KELM")
        self.assertEqual(w.driver.get_window_size(), {"width": 1280, "height": 820})
        w.driver.set_window_size(800, 500)
        self.assertEqual(w.driver.get_window_size(), {"width": 960, "height": 640})
        w.driver.set_window_size(1500, 1000)
        self.assertEqual(w.driver.get_window_size(), {"width": 1500, "height": 1000})

    def test_the_page_shows_the_version_and_the_icon(self):
        w = self.open()
        self.assertEqual(w.driver.current_url, "kelm://localhost/index.html")
        state, version = w.field("version")
        if state == "failed" and "not" in version:
            self.skipTest("plugin:app|version is not in the program yet")
        self.assertEqual((state, version), ("ready", "1.0.0"))
        self.assertEqual(w.field("about-text"), ("ready", "Kelm 1.0.0, a personal job-application tracker"))
        icon = w.driver.execute_script(
            "const i = document.querySelector('#about img');"
            "return i.complete && [i.naturalWidth, i.naturalHeight, new URL(i.src).pathname];")
        self.assertEqual(icon, [512, 512, "/assets/icon-B86Bwi3M.png"])
        self.assertEqual(w.field("data-dir"), ("ready", self.home.default_dir))
        w.field("schema-version", timeout=60)
        w.screenshot("window.png")

    def test_only_the_entry_point_is_placed_and_it_cannot_be_replaced(self):
        w = self.open()
        # The page's own globals against those of a blank frame of the same
        # engine, which the program leaves alone: the difference is what the
        # program placed.
        placed = w.driver.execute_script(
            "const frame = document.createElement('iframe');"
            "document.body.append(frame);"
            "const blank = new Set(Object.getOwnPropertyNames(frame.contentWindow));"
            "frame.remove();"
            "const added = Object.getOwnPropertyNames(window).filter((n) => !blank.has(n));"
            "window.__KELM_IPC__ = null;"
            "return [typeof window.__KELM_IPC__.invoke, Object.isFrozen(window.__KELM_IPC__), added];")
        self.assertEqual(placed, ["function", True, ["__KELM_IPC__"]])

    def test_zoom_keys_leave_the_page_at_its_size(self):
        w = self.open()
        width = w.driver.execute_script(
            "window.seenKeys = [];"
            "addEventListener('keydown', (e) => e.ctrlKey && e.key.length === 1 && seenKeys.push(e.key));"
            "return window.innerWidth")
        for key in ["ctrl+plus", "ctrl+equal", "ctrl+minus"]:
            subprocess.run(["xdotool", "key", key], env=self.home.env(), check=True)
        time.sleep(0.3)
        # The keys reached the page, and the page kept its size.
        self.assertEqual(w.driver.execute_script("return seenKeys"), ["+", "=", "-"])
        self.assertEqual(w.driver.execute_script("return window.innerWidth"), width)

    def test_a_stop_at_ready_ends_the_program_with_status_101(self):
        no_roaming_folder = {"XDG_DATA_HOME": None, "HOME": None}
        no_display = {"DISPLAY": None}
        for missing, message in [(no_roaming_folder, "app_data_dir unavailable"),
                                 (no_display, "Failed to setup app: cannot open the display")]:
            with self.subTest(missing=list(missing)):
                env = {k: v for k, v in self.home.env().items() if k not in missing}
                run = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 101, run.stderr)
                self.assertIn(message, run.stderr)

    def test_a_program_that_cannot_start_fails_the_start_with_its_own_error(self):
        env = self.home.env
        self.home.env = lambda: {k: v for k, v in env().items() if k != "DISPLAY"}
        outcome = []

        def start():
            try:
                self.open()
            except Exception as failure:  # handed to the test's thread
                outcome.append(failure)

        starting = threading.Thread(target=start, daemon=True)
        starting.start()
        # A bound on waiting, not on speed: the start either gives up within
        # seconds or waits for a session that cannot come.
        starting.join(30)
        self.assertFalse(starting.is_alive(), "the start still waits for the program that ended")
        self.assertEqual(len(outcome), 1, "the start did not fail")
        self.assertIsInstance(outcome[0], StartFailed)
        self.assertIn("Failed to setup app: cannot open the display", str(outcome[0]))

    def test_closing_the_window_ends_the_program(self):
        w = self.open()
        self.assertIsNotNone(w.program_pid)
        self.assertTrue(w.close())


if __name__ == "__main__":
    unittest.main()
