"""Running the built qh as a user does, for the end-to-end tests.

The paths of the build come from the environment that CTest sets:
QH (the executable), FAKE_ARCHIVER_DIR (the folder of the stand-in
library's builds) and USAGE_TEXT (the usage text's data file).
"""

import os
import shutil
import subprocess
import tempfile
import unittest

# The tests run qh as a script does, with no terminal on standard input,
# so that the library never stops to ask (terminal_questions_test.py
# gives it one), even where the suite is started from a terminal.
_devnull = os.open(os.devnull, os.O_RDONLY)
os.dup2(_devnull, 0)
os.close(_devnull)

QH = os.environ.get("QH", "")
FAKE_ARCHIVER_DIR = os.environ.get("FAKE_ARCHIVER_DIR", "")
USAGE_TEXT = os.environ.get("USAGE_TEXT", "")
LIBRARY_NAME = "lib7-zip32.so"


def banner(version=None):
    shown = b"Not Exist" if version is None else b"%05d" % version
    return b"QH.EXE 0.02 [7-ZIP32.DLL " + shown + b"]\r\n"


def result_line(result):
    return b"[Result 0x%08X]\r\n" % (result & 0xFFFFFFFF)


def usage_text():
    with open(USAGE_TEXT, "rb") as f:
        return f.read()


class TempDirTest(unittest.TestCase):
    """Each test in a fresh folder, removed afterwards."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qh-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write_file(self, name, data):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read_file(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class FrontEndTest(TempDirTest):
    """qh copied alone into a fresh folder, so that it finds no library but
    the one a test puts beside it."""

    def setUp(self):
        super().setUp()
        os.makedirs(self.path("bin"))
        self.qh = shutil.copy(QH, self.path("bin", "qh"))
        self.env = {k: v for k, v in os.environ.items()
                    if k != "LD_LIBRARY_PATH" and not k.startswith("FAKE_")}
        self.env["FAKE_LOG"] = self.path("calls.log")

    def install_fake(self, variant="full", folder="bin"):
        os.makedirs(self.path(folder), exist_ok=True)
        shutil.copy(os.path.join(FAKE_ARCHIVER_DIR, variant, LIBRARY_NAME),
                    self.path(folder, LIBRARY_NAME))

    def run_qh(self, *args, argv0=None, **kwargs):
        return subprocess.run([argv0 or self.qh, *args], executable=self.qh,
                              env=self.env, capture_output=True, cwd=self.dir,
                              **kwargs)

    def calls(self):
        """The stand-in library's log: one entry per call."""
        try:
            return self.read_file("calls.log")
        except FileNotFoundError:
            return b""

    def received_command(self):
        """The command line the library was given, without its NUL."""
        log = self.calls()
        start = log.index(b"\n", log.index(b"command ")) + 1
        return log[start:log.index(b"\0", start)]
