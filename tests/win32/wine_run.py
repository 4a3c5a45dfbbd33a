"""Running the cross-built QH.EXE under Wine, for the Windows tests.

The paths come from the environment that CTest sets: QH_EXE (the
executable), WIN32_PROGRAMS (the folder of the Windows test programs),
WINEPREFIX (the prefix shared by the run) and, through qh_run, USAGE_TEXT.

Wine does not translate the standard-output designator that QH.EXE hands
to WriteFile, so nothing reaches standard output under Wine. What the
program writes is seen instead in Wine's relay trace: each of the
program's own kernel32 calls, with its arguments.
"""

import collections
import os
import re
import shutil
import subprocess

from qh_run import FrontEndTest, TempDirTest

QH_EXE = os.environ.get("QH_EXE", "")
WIN32_PROGRAMS = os.environ.get("WIN32_PROGRAMS", "")
WINEPREFIX = os.environ.get("WINEPREFIX", "")
LIBRARY_NAME = "7-ZIP32.DLL"

# One kernel32 call of the program: its name and its arguments as the
# trace shows them (numbers in hex, a text after its address).
Call = collections.namedtuple("Call", "name args")
# A finished run: the exit status Linux saw, the full 32-bit exit code
# when a launcher reported it, and the program's kernel32 calls when traced.
Run = collections.namedtuple("Run", "status code calls")

RELAY_CALL = re.compile(
    r"^[0-9a-f]+:Call KERNEL32\.(\w+)\((.*)\) ret=([0-9a-f]{8})$")


def wine_environment(relay=False):
    env = {k: v for k, v in os.environ.items() if not k.startswith("FAKE_")}
    env.update(WINEPREFIX=WINEPREFIX, WINEARCH="win32",
               WINEDEBUG="+relay" if relay else "-all",
               # No offer to install the .NET and HTML engines.
               WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def status_seen_by_linux(code):
    """The exit status Linux sees for a Windows exit code under Wine: the
    low 8 bits, or 1 where they are zero but the code is not."""
    low = code & 0xFF
    return 1 if low == 0 and code != 0 else low


def windows_path(path):
    """The path of a file of this machine as Windows programs under Wine
    name it: drive Z: is the root folder."""
    return "Z:" + path.replace("/", "\\")


def image_range(executable):
    """The addresses the loaded image of an executable takes."""
    headers = subprocess.run(["objdump", "-p", executable],
                             capture_output=True, text=True,
                             check=True).stdout
    base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", headers, re.M)[1], 16)
    size = int(re.search(r"^SizeOfImage\s+([0-9a-f]+)", headers, re.M)[1], 16)
    return range(base, base + size)


def relay_calls(trace, image):
    """The kernel32 calls made from inside image, in order."""
    calls = []
    for line in trace.splitlines():
        m = RELAY_CALL.match(line)
        if m and int(m[3], 16) in image:
            calls.append(Call(m[1], m[2].split(",")))
    return calls


class WineTest(TempDirTest):
    """QH.EXE copied alone into a fresh folder, so that it finds no library
    but the one a test puts beside it."""

    # The stand-in library's log has the same form on both systems.
    calls = FrontEndTest.calls
    received_command = FrontEndTest.received_command

    image = None

    @classmethod
    def setUpClass(cls):
        cls.image = image_range(QH_EXE)

    def setUp(self):
        super().setUp()
        os.makedirs(self.path("bin"))
        self.qh = shutil.copy(QH_EXE, self.path("bin", "QH.EXE"))
        # The stand-in library's settings; it gets file names as Windows
        # paths.
        self.fake_env = {"FAKE_LOG": windows_path(self.path("calls.log"))}

    def install_fake(self, variant="full"):
        """Puts a variant of the stand-in library beside QH.EXE, in place of
        the one there; None leaves no library."""
        library = self.path("bin", LIBRARY_NAME)
        if os.path.exists(library):
            os.remove(library)
        if variant:
            shutil.copy(os.path.join(WIN32_PROGRAMS, variant, LIBRARY_NAME),
                        library)

    def set_report(self, report, result=0, nul=True):
        self.write_file("report", report)
        self.fake_env.update(FAKE_REPORT=windows_path(self.path("report")),
                         FAKE_RESULT=str(result),
                         FAKE_REPORT_NUL="1" if nul else "0")

    def wine(self, command, relay):
        """Runs command under Wine; returns its status and relay calls."""
        env = wine_environment(relay)
        env.update(self.fake_env)
        # Files, not pipes: Wine's own processes may outlive the run.
        with open(self.path("stdout"), "wb") as out, \
                open(self.path("stderr"), "wb") as err:
            status = subprocess.run(["wine", *command], env=env, cwd=self.dir,
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err).returncode
        trace = self.read_file("stderr").decode("latin-1")
        return status, relay_calls(trace, self.image) if relay else None

    def run_qh(self, *args, relay=False):
        """QH.EXE started by Wine with a command line built from args."""
        status, calls = self.wine([self.qh, *args], relay)
        return Run(status, None, calls)

    def run_line(self, line, relay=False):
        """QH.EXE started with exactly the raw command line line (bytes)."""
        self.write_file("line", line)
        status, calls = self.wine(
            [os.path.join(WIN32_PROGRAMS, "run_command_line.exe"),
             windows_path(self.qh), windows_path(self.path("line")),
             windows_path(self.path("status"))], relay)
        code = int(self.read_file("status"), 16)
        self.assertEqual(status, status_seen_by_linux(code))
        return Run(status, code, calls)

    def writes(self, run):
        """The sizes of the program's WriteFile calls, after checking that
        each went to the standard-output designator with no overlapped
        record."""
        writes = [c for c in run.calls if c.name == "WriteFile"]
        for call in writes:
            self.assertEqual(call.args[0], "fffffff5")
            self.assertEqual(call.args[4], "00000000")
        return [int(c.args[2], 16) for c in writes]
