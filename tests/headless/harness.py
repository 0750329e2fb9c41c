"""Drives kelm-headless: one JSON request per line in, one answer per line out.

Each Session runs the harness with its own temporary XDG folders, so nothing
touches the real home folder.

Against the Windows build (KELM_WINEPREFIX set) the harness runs under wine,
and the Session's folders stand in for the roaming and the local
application-data folders instead (see cmake/wine-run.sh).
"""

import base64
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import unittest

WINEPREFIX = os.environ.get("KELM_WINEPREFIX")
WINE = [os.environ["KELM_WINE_RUN"], WINEPREFIX] if WINEPREFIX else []
HEADLESS = os.environ.get("KELM_HEADLESS", "kelm-headless")
HEADLESS_COMMAND = WINE + [HEADLESS]


def windows_path(path):
    """The Windows name of a path of this machine (wine's drive Z: is its root)."""
    return "Z:" + path.replace("/", "\\")


def unix_path(path):
    """Where a drive path of the wine prefix lies on this machine."""
    drive, rest = path[0].lower(), path[3:]
    return os.path.join(WINEPREFIX, "dosdevices", drive + ":", *rest.split("\\"))


class Session:
    """A temporary home: `data_home` and `state_home` for the XDG folders."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kelm-test-")
        self.data_home = os.path.join(self.root, "data")
        self.state_home = os.path.join(self.root, "state")
        if WINEPREFIX:
            # Windows names a known folder only when it exists.
            os.makedirs(self.data_home)
            os.makedirs(self.state_home)

    @property
    def default_folder(self):
        """The default data folder as a path of this machine."""
        return os.path.join(self.data_home, "kelm-app")

    @property
    def default_dir(self):
        """The default data folder as the program names it."""
        return program_path(self.default_folder)

    def env(self, **extra):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = self.data_home
        env["XDG_STATE_HOME"] = self.state_home
        env["HOME"] = self.root
        if WINEPREFIX:
            env["KELM_TEST_APPDATA"] = windows_path(self.data_home)
            env["KELM_TEST_LOCALAPPDATA"] = windows_path(self.state_home)
        env.update(extra)
        return env

    def run(self, requests, env=None, timeout=120):
        """Sends the requests (dicts, or raw strings) in one process; answers by id.

        Returns (answers, completed process). Ids default to the position.
        """
        lines = []
        for i, r in enumerate(requests):
            if isinstance(r, str):
                lines.append(r)
                continue
            r = dict(r)
            r.setdefault("id", i)
            lines.append(json.dumps(r))
        proc = subprocess.run(
            HEADLESS_COMMAND,
            input="\n".join(lines) + "\n",
            capture_output=True,
            text=True,
            env=env or self.env(),
            timeout=timeout,
        )
        answers = {}
        for line in proc.stdout.splitlines():
            a = json.loads(line)
            answers[json.dumps(a["id"])] = a | {"raw": line}
        return AnswerSet(answers, proc.stderr), proc

    def live(self, env=None):
        """One process kept running, to be sent several bursts in turn."""
        return LiveProcess(env or self.env())

    def call(self, cmd, args=None, **fields):
        """One call in a fresh process; its answer."""
        request = {"cmd": cmd, "args": {} if args is None else args} | fields
        answers, proc = self.run([request])
        if proc.returncode != 0:
            raise AssertionError(f"kelm-headless exited {proc.returncode}: {proc.stderr}")
        return answers[0]

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class LiveProcess:
    """kelm-headless driven burst by burst: each burst is written at once and
    its answers awaited before the next is sent. Used as a context manager;
    leaving it closes standard input and waits for the exit."""

    def __init__(self, env):
        self.proc = subprocess.Popen(HEADLESS_COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        self.stderr = []
        self.readers = [threading.Thread(target=self._read, daemon=True),
                        threading.Thread(target=lambda: self.stderr.extend(self.proc.stderr), daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def burst(self, requests, timeout=60):
        """Sends the requests together; their answers by id (ids default to the position)."""
        lines = [json.dumps(dict(r, id=r.get("id", i))) for i, r in enumerate(requests)]
        self.proc.stdin.write("\n".join(lines) + "\n")
        self.proc.stdin.flush()
        answers = {}
        while len(answers) < len(lines):
            line = self.lines.get(timeout=timeout)
            if line is None:
                raise AssertionError(f"kelm-headless ended early: {''.join(self.stderr)}")
            a = json.loads(line)
            answers[json.dumps(a["id"])] = a | {"raw": line.rstrip("\n")}
        return AnswerSet(answers)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *exc):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=60)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            for reader in self.readers:
                reader.join()
            self.proc.stdout.close()
            self.proc.stderr.close()
        if exc_type is None and self.proc.returncode != 0:
            raise AssertionError(f"kelm-headless exited {self.proc.returncode}: {''.join(self.stderr)}")
        return False


class AnswerSet(dict):
    def __init__(self, answers, stderr=""):
        super().__init__(answers)
        self.stderr = stderr

    def __getitem__(self, key):
        try:
            return dict.__getitem__(self, json.dumps(key))
        except KeyError:
            # A missing answer mostly means the process died: say what it printed.
            raise AssertionError(f"no answer to {key!r}; kelm-headless printed: {self.stderr[-4000:]}") from None


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_under(folder):
    """Every file and folder below `folder`, relative, folders ending in "/"."""
    out = []
    for top, dirs, files in os.walk(folder):
        rel = os.path.relpath(top, folder)
        for d in dirs:
            out.append(os.path.normpath(os.path.join(rel, d)) + "/")
        for f in files:
            out.append(os.path.normpath(os.path.join(rel, f)))
    return sorted(out)


def raw_value(answer):
    """The reply's JSON text exactly as the harness wrote it."""
    raw = answer["raw"]
    start = raw.index('"value":') + len('"value":')
    return raw[start:-1]


def body(answer):
    return base64.b64decode(answer["body_base64"])


class SessionTest(unittest.TestCase):
    """A test case with a fresh Session per test."""

    def setUp(self):
        self.s = Session()
        self.addCleanup(self.s.cleanup)

    def assertOk(self, answer, value=None):
        self.assertTrue(answer["ok"], answer)
        if value is not None:
            self.assertEqual(answer["value"], value)

    def assertFails(self, answer, text):
        self.assertFalse(answer["ok"], answer)
        self.assertEqual(answer["error"], text)


def program_path(path):
    """A path of this machine as the program under test names it."""
    return windows_path(path) if WINEPREFIX else path


def program_join(folder, *names):
    """`folder` joined with each name as the program joins paths: one separator
    between them ("\\" on Windows, "/" otherwise), none added after a slash or
    after the separator itself."""
    separator = "\\" if WINEPREFIX else "/"
    for name in names:
        if not folder.endswith(("/", separator)):
            folder += separator
        folder += name
    return folder


def by_platform(linux, windows):
    """The expectation that holds for the platform under test."""
    return windows if WINEPREFIX else linux
