"""Drives kelm-headless: one JSON request per line in, one answer per line out.

Each Session runs the harness with its own temporary XDG folders, so nothing
touches the real home folder.

Against the Windows build (KELM_WINEPREFIX set) the harness runs under wine
with a wine prefix of its own; the default data folder is the prefix's roaming
application-data folder joined with kelm-app, emptied for every Session.
"""

import base64
import functools
import json
import os
import shutil
import subprocess
import tempfile
import unittest

WINEPREFIX = os.environ.get("KELM_WINEPREFIX")
WINE = [os.environ["KELM_WINE_RUN"], WINEPREFIX] if WINEPREFIX else []
HEADLESS = WINE + [os.environ.get("KELM_HEADLESS", "kelm-headless")]


def unix_path(windows_path):
    """Where a drive path of the wine prefix lies on this machine."""
    drive, rest = windows_path[0].lower(), windows_path[3:]
    return os.path.join(WINEPREFIX, "dosdevices", drive + ":", *rest.split("\\"))


@functools.cache
def windows_roaming_dir():
    """The roaming application-data folder, as Windows states it to programs."""
    out = subprocess.run(WINE + ["cmd", "/c", "echo %APPDATA%"], capture_output=True, text=True,
                         check=True, timeout=120)
    return out.stdout.strip()


class Session:
    """A temporary home: `data_home` and `state_home` for the XDG folders."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kelm-test-")
        self.data_home = os.path.join(self.root, "data")
        self.state_home = os.path.join(self.root, "state")
        if WINEPREFIX:
            shutil.rmtree(unix_path(self.default_dir), ignore_errors=True)

    @property
    def default_dir(self):
        if WINEPREFIX:
            return windows_roaming_dir() + "\\kelm-app"
        return os.path.join(self.data_home, "kelm-app")

    def env(self, **extra):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = self.data_home
        env["XDG_STATE_HOME"] = self.state_home
        env["HOME"] = self.root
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
            HEADLESS,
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
        return AnswerSet(answers), proc

    def call(self, cmd, args=None, **fields):
        """One call in a fresh process; its answer."""
        request = {"cmd": cmd, "args": {} if args is None else args} | fields
        answers, proc = self.run([request])
        if proc.returncode != 0:
            raise AssertionError(f"kelm-headless exited {proc.returncode}: {proc.stderr}")
        return answers[0]

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)
        if WINEPREFIX:
            shutil.rmtree(unix_path(self.default_dir), ignore_errors=True)


class AnswerSet(dict):
    def __getitem__(self, key):
        return dict.__getitem__(self, json.dumps(key))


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
