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
import threading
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
    """A private Xvfb server for this test process; its display name.

    -displayfd lets the server pick a free number and write it once it
    accepts connections. -noreset keeps it from resetting when its last
    client leaves: a reset drops every client that connected meanwhile but
    had not finished its handshake, so a program starting while the previous
    one's processes were leaving would fail to open its display.
    """
    global _display
    if _display is None:
        errors = tempfile.TemporaryFile()
        read, write = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", "1920x1080x24",
             "-nolisten", "tcp"],
            pass_fds=[write], stdout=subprocess.DEVNULL, stderr=errors)
        os.close(write)
        with os.fdopen(read) as f, errors:
            number = f.readline().strip()
            if not number:
                server.wait()
                errors.seek(0)
                raise RuntimeError("Xvfb did not start: " + errors.read().decode(errors="replace"))
        atexit.register(_stop, server)
        _display = f":{number}"
    return _display


def _stop(server):
    server.terminate()
    server.wait(10)


def children(pid):
    """The live processes whose parent is `pid`."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            pids = [int(p) for p in f.read().split()]
    except OSError:
        return []
    return [p for p in pids if not _is_zombie(p)]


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


class StartFailed(AssertionError):
    """The program ended before its automation session began."""


class Window:
    # How long the driver may go without a program process while the session
    # is pending: it starts the program as soon as the request arrives.
    NO_PROGRAM_GRACE = 10

    def __init__(self, home):
        self.log_path = home.path("webdriver.log")
        self.service = Service(executable_path=DRIVER, env=home.env(), log_path=self.log_path)
        self.service.start()
        try:
            self.driver = self._new_session()
        except BaseException:
            self.service.stop()
            raise
        self.driver.set_script_timeout(60)
        pids = descendants(self.service.process.pid)
        self.program_pid = pids[0] if pids else None

    def _new_session(self):
        """The automation session, or StartFailed with the program's own words as
        soon as the program is gone: the driver itself would wait for it forever."""
        options = Options()
        options.binary_location = PROGRAM
        options.add_argument("--automation")
        options.set_capability("browserName", "Kelm")
        outcome = {}

        def connect():
            try:
                with warnings.catch_warnings():
                    # Selenium's complaint about the capabilities it builds itself.
                    warnings.simplefilter("ignore", DeprecationWarning)
                    outcome["driver"] = webdriver.Remote(
                        command_executor=self.service.service_url, options=options)
            except Exception as error:  # handed to the waiting thread
                outcome["error"] = error

        session = threading.Thread(target=connect, daemon=True)
        session.start()
        driver_pid = self.service.process.pid
        program_seen = False
        last_alive = time.monotonic()
        while True:
            session.join(0.05)
            if not session.is_alive():
                if "driver" in outcome:
                    return outcome["driver"]
                raise StartFailed(f"{outcome['error']}\n{self.log_text()}")
            if children(driver_pid):
                program_seen = True
                last_alive = time.monotonic()
                continue
            driver_gone = self.service.process.poll() is not None
            if driver_gone or program_seen or time.monotonic() - last_alive > self.NO_PROGRAM_GRACE:
                self.service.stop()
                session.join(10)
                raise StartFailed("the program ended before its automation session began: "
                                  + self.log_text())

    def log_text(self):
        """What the driver and the program it started wrote."""
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode(errors="replace").strip()
        except OSError:
            text = ""
        return text or "(nothing in the driver's log)"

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

