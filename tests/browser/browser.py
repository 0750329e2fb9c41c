"""Drives the real program through WebKitWebDriver on a private X server.

A Home is one user's temporary XDG folders, kept across runs of the
program so that what a run leaves behind (local storage, the database) can
be seen by the next. `Home.start()` opens the program's window under
automation and answers a Window.
"""

import atexit
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import warnings

from selenium import webdriver
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

PROGRAM = os.environ.get("KELM_PROGRAM", "kelm")
ARTIFACTS = os.environ.get("KELM_ARTIFACTS", tempfile.gettempdir())
DRIVER = "/usr/bin/WebKitWebDriver"

_display = None


def display():
    """A private Xvfb server for this test process; its display name."""
    global _display
    if _display is None:
        read, write = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        atexit.register(server.terminate)
        _display = f":{number}"
    return _display


def descendants(pid):
    """Every live process below `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class Home:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kelm-browser-")
        self.data_home = os.path.join(self.root, "data")
        self.state_home = os.path.join(self.root, "state")

    @property
    def default_dir(self):
        return os.path.join(self.data_home, "kelm-app")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def env(self):
        env = dict(os.environ)
        env.update(XDG_DATA_HOME=self.data_home, XDG_STATE_HOME=self.state_home, HOME=self.root,
                   XDG_CACHE_HOME=self.path("cache"), DISPLAY=display())
        env.pop("WAYLAND_DISPLAY", None)
        # GTK and its libraries keep process-long allocations; a sanitizer
        # build still checks every access of the program itself.
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        return env

    def start(self):
        return Window(self)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Window:
    def __init__(self, home):
        self.service = Service(executable_path=DRIVER, env=home.env(),
                               log_path=home.path("webdriver.log"))
        self.service.start()
        options = Options()
        options.binary_location = PROGRAM
        options.add_argument("--automation")
        options.set_capability("browserName", "Kelm")
        self.started = time.monotonic()
        with warnings.catch_warnings():
            # Selenium's complaint about the capabilities it builds itself.
            warnings.simplefilter("ignore", DeprecationWarning)
            self.driver = webdriver.Remote(command_executor=self.service.service_url, options=options)
        self.driver.set_script_timeout(60)
        pids = descendants(self.service.process.pid)
        self.program_pid = pids[0] if pids else None

    def call(self, cmd, args=None):
        """One call from the page: {"ok": True, "value": ...} or {"ok": False, "error": ...}."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__KELM_IPC__.invoke(arguments[0], arguments[1]).then("
            "  (value) => done({ok: true, value}), (error) => done({ok: false, error}));",
            cmd, {} if args is None else args)

    def script(self, body, *args):
        """Runs an async script body; `done(value)` ends it."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];" + body, *args)

    def field(self, element_id, timeout=30):
        """The text of a status field once it has its value: (state, text)."""
        def settled(driver):
            state = driver.execute_script(
                "const e = document.getElementById(arguments[0]); return e && e.dataset.state;",
                element_id)
            return state if state in ("ready", "failed") else None
        state = WebDriverWait(self.driver, timeout).until(settled)
        text = self.driver.execute_script(
            "return document.getElementById(arguments[0]).textContent", element_id)
        return state, text

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        # A picture of what is painted: let the view paint the page's last changes first.
        self.script("requestAnimationFrame(() => requestAnimationFrame(() => done()))")
        time.sleep(0.5)
        self.driver.save_screenshot(path)
        return path

    def close(self, timeout=20):
        """Closes the window; answers whether the program's process ended."""
        pid = self.program_pid
        try:
            self.driver.quit()
        finally:
            self.service.stop()
        if pid is None:
            return True
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not os.path.exists(f"/proc/{pid}") or _is_zombie(pid):
                return True
            time.sleep(0.05)
        return False


def _is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def not_yet(answer):
    """True when the call's command is not part of the program yet."""
    error = "" if answer.get("ok") else str(answer.get("error", ""))
    return error.endswith(" not found") or error.endswith(" is not available in this program")


class WindowTest(unittest.TestCase):
    """A test case with a fresh Home and, once `open()` is called, its window."""

    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        self.window = None

    def open(self):
        self.window = self.home.start()
        self.addCleanup(self._close_quietly, self.window)
        return self.window

    def reopen(self):
        self.assertTrue(self.window.close(), "the program did not end when its window closed")
        return self.open()

    @staticmethod
    def _close_quietly(window):
        try:
            window.close()
        except Exception:
            pass

    def need(self, cmd, args=None):
        """Calls the command, skipping the test while the program lacks it."""
        answer = self.window.call(cmd, args)
        if not_yet(answer):
            self.skipTest(f"{cmd} is not in the program yet")
        return answer

    def assertOk(self, answer, value=None):
        self.assertTrue(answer["ok"], answer)
        if value is not None:
            self.assertEqual(answer["value"], value)
        return answer.get("value")

    def assertFails(self, answer, text):
        self.assertFalse(answer["ok"], answer)
        self.assertEqual(answer["error"], text)

