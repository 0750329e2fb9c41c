"""The theme choice: applied at once, kept in local storage across runs."""

import unittest

from browser import WindowTest

DARK = "return document.documentElement.classList.contains('dark')"


class Theme(WindowTest):
    def choose(self, theme):
        self.window.driver.execute_script(
            "const s = document.getElementById('theme'); s.value = arguments[0];"
            "s.dispatchEvent(new Event('change'));", theme)

    def test_the_window_starts_dark(self):
        w = self.open()
        self.assertTrue(w.driver.execute_script(DARK))
        self.assertEqual(w.driver.execute_script("return document.getElementById('theme').value"), "dark")

    def test_a_chosen_theme_survives_a_restart(self):
        w = self.open()
        self.choose("light")
        self.assertFalse(w.driver.execute_script(DARK))
        w = self.reopen()
        # Applied by the entry page's inline script, before the bundle runs.
        self.assertFalse(w.driver.execute_script(DARK))
        self.assertEqual(w.driver.execute_script("return document.getElementById('theme').value"), "light")
        stored = w.driver.execute_script("return JSON.parse(localStorage.getItem('kelm-ui'))")
        self.assertEqual(stored["state"]["theme"], "light")

    def test_system_follows_the_desktop_preference(self):
        w = self.open()
        self.choose("system")
        # The window asks GTK for the dark variant, and the page sees it.
        self.assertEqual(w.driver.execute_script(DARK),
                         w.driver.execute_script("return matchMedia('(prefers-color-scheme: dark)').matches"))
        w = self.reopen()
        self.assertEqual(w.driver.execute_script("return document.getElementById('theme').value"), "system")

    def test_other_settings_in_the_store_are_kept(self):
        w = self.open()
        w.driver.execute_script(
            "localStorage.setItem('kelm-ui', JSON.stringify({state: {theme: 'dark', view: 'board'}, version: 0}))")
        self.choose("light")
        stored = w.driver.execute_script("return JSON.parse(localStorage.getItem('kelm-ui'))")
        self.assertEqual(stored, {"state": {"theme": "light", "view": "board"}, "version": 0})


if __name__ == "__main__":
    unittest.main()
