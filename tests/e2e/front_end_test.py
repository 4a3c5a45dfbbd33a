"""End-to-end runs of the built qh with the stand-in library."""

import os
import re
import subprocess
import unittest

from qh_run import (FrontEndTest, banner, result_line, usage_text, QH,
                    LIBRARY_NAME)
from sanitizers import SANITIZED


class UsagePathTest(FrontEndTest):
    def test_usage_with_and_without_the_library(self):
        for variant, version in (("full", 313), (None, None),
                                 ("no_version", 0), ("no_command", 313)):
            with self.subTest(variant=variant):
                lib = self.path("bin", LIBRARY_NAME)
                if os.path.exists(lib):
                    os.remove(lib)
                if variant:
                    self.install_fake(variant)
                run = self.run_qh()
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.stdout, banner(version) + usage_text())
                self.assertEqual(run.stderr, b"")

    def test_version_is_asked_once_and_no_command_runs(self):
        self.install_fake()
        self.env["FAKE_VERSION"] = "0x12345"
        run = self.run_qh()
        self.assertTrue(run.stdout.startswith(banner(0x2345)))
        self.assertEqual(self.calls(), b"version\n")

    def test_huge_program_name_without_arguments(self):
        run = self.run_qh(argv0="q" * 40000)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stdout, banner() + usage_text())


class MissingLibraryTest(FrontEndTest):
    def test_command_prints_the_banner_alone_and_ends_with_minus_one(self):
        for variant in (None, "no_command"):
            with self.subTest(variant=variant):
                if variant:
                    self.install_fake(variant)
                run = self.run_qh("l", "a.zip")
                self.assertEqual(run.returncode, 255)
                self.assertEqual(run.stdout, banner(313 if variant else None))
                self.assertNotIn(b"command", self.calls())


class CommandPathTest(FrontEndTest):
    def setUp(self):
        super().setUp()
        self.install_fake()

    def run_command(self, report, result=0, nul=True, args=("l", "a.zip")):
        self.write_file("report", report)
        self.env.update(FAKE_REPORT=self.path("report"),
                        FAKE_RESULT=str(result),
                        FAKE_REPORT_NUL="1" if nul else "0")
        return self.run_qh(*args)

    def test_results_and_exit_statuses(self):
        # Linux keeps the low 8 bits; a nonzero result with zero low bits
        # ends with 253, never 0.
        for result, status in ((0, 0), (-1, 255), (0x8019, 0x19), (1, 1),
                               (0x100, 253), (-256, 253), (0x7FFFFF00, 253),
                               (-0x80000000, 253), (0x7FFFFFFF, 255)):
            with self.subTest(result=result):
                run = self.run_command(b"listing\r\n", result)
                self.assertEqual(run.returncode, status)
                self.assertEqual(run.stdout, banner(313) + result_line(result)
                                 + b"listing\r\n")

    def test_report_bytes_pass_unchanged(self):
        report = bytes(range(1, 256)) + b"\x81\x5C\\n\r\n"
        run = self.run_command(report)
        self.assertEqual(run.stdout, banner(313) + result_line(0) + report)

    def test_report_without_a_line_end_is_flushed_at_the_end(self):
        run = self.run_command(b"no line end", 0x8019)
        self.assertEqual(run.returncode, 0x19)
        self.assertEqual(run.stdout,
                         banner(313) + result_line(0x8019) + b"no line end")

    def test_report_filling_the_buffer_without_a_nul(self):
        report = bytes(ord("0") + i % 10 for i in range(40000))
        run = self.run_command(report, nul=False)
        self.assertEqual(run.stdout,
                         banner(313) + result_line(0) + report[:32768])

    def test_report_stops_at_its_first_nul(self):
        run = self.run_command(b"first\r\n\0second\r\n")
        self.assertEqual(run.stdout, banner(313) + result_line(0) + b"first\r\n")

    def test_library_gets_the_buffers_the_call_contract_names(self):
        self.run_command(b"")
        self.assertRegex(self.calls(), rb"^version\ncommand window=\(nil\) "
                                       rb"size=32768 length=11\n")

    def test_without_version_entry_the_banner_shows_zero(self):
        self.install_fake("no_version")
        run = self.run_command(b"ok\r\n", 3)
        self.assertEqual(run.returncode, 3)
        self.assertEqual(run.stdout, banner(0) + result_line(3) + b"ok\r\n")


class ReceivedCommandTest(FrontEndTest):
    def setUp(self):
        super().setUp()
        self.install_fake()

    def test_command_line_as_the_library_receives_it(self):
        # argv is joined with one blank; an element that is empty or holds
        # a blank or a tab is quoted.
        for args, command in (
                (["l", "a.zip"], b"-bd l a.zip"),
                (["x"], b"-bd x"),
                (["-bd", "l", "a.zip"], b"-bd -bd l a.zip"),
                (["l", "a b.zip"], b'-bd l "a b.zip"'),
                (["l", "tab\there"], b'-bd l "tab\there"'),
                (["l", "", "x"], b'-bd l "" x'),
                ([""], b'-bd ""'),
                (["e", "\x81\x5c.zip"], b"-bd e \x81\x5c.zip")):
            with self.subTest(args=args):
                os.remove(self.path("calls.log")) if self.calls() else None
                self.run_qh(*[a.encode("latin-1") if isinstance(a, str) else a
                              for a in args])
                self.assertEqual(self.received_command(), command)

    def test_519_bytes_run_and_520_are_refused(self):
        run = self.run_qh("a" * 519)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(self.received_command(), b"-bd " + b"a" * 519)
        os.remove(self.path("calls.log"))
        # The last is longer than the 32,768 bytes of a Windows command line.
        for args in (["l", "b" * 518], ["l", "b" * 40000],
                     ["l"] + ["c" * 999] * 200):
            with self.subTest(length=len(" ".join(args))):
                run = self.run_qh(*args)
                self.assertEqual(run.returncode, 254)
                self.assertEqual(run.stdout, banner(313))
                self.assertNotIn(b"command", self.calls())

    def test_an_argument_with_a_double_quote_is_refused(self):
        # The library would split it: 'nosuch" "*' would name every entry.
        for args in (["d", "arc.zip", 'nosuch" "*'], ["l", 'say"hi"'],
                     ["a", "arc.zip", 'x" -p"pw'], ['"'], ["l", "a.zip", '"']):
            with self.subTest(args=args):
                run = self.run_qh(*args)
                self.assertEqual(run.returncode, 254)
                self.assertEqual(run.stdout, banner(313))
                self.assertNotIn(b"command", self.calls())

    def test_a_program_name_with_a_double_quote_still_runs(self):
        self.run_qh("l", "a.zip", argv0=self.path('bin', 'q" "h'))
        self.assertEqual(self.received_command(), b"-bd l a.zip")

    def test_huge_program_name_with_arguments(self):
        self.run_qh("l", "a.zip", argv0="q" * 40000)
        self.assertEqual(self.received_command(), b"-bd l a.zip")


class LibrarySearchTest(FrontEndTest):
    def test_ld_library_path_comes_first_then_beside_then_lib_qh(self):
        self.install_fake(folder="lib")
        # ../lib alone is not searched: the library is private to qh.
        self.assertTrue(self.run_qh().stdout.startswith(banner()))
        os.remove(self.path("lib", LIBRARY_NAME))
        self.install_fake(folder="lib/qh")
        self.assertTrue(self.run_qh().stdout.startswith(banner(313)))
        self.install_fake(folder="bin")
        self.env["FAKE_VERSION"] = "7"
        self.assertTrue(self.run_qh().stdout.startswith(banner(7)))
        self.install_fake(folder="preferred")
        self.env["LD_LIBRARY_PATH"] = self.path("preferred")
        os.remove(self.path("bin", LIBRARY_NAME))
        os.remove(self.path("lib", "qh", LIBRARY_NAME))
        self.assertTrue(self.run_qh().stdout.startswith(banner(7)))


class SilentOutputTest(FrontEndTest):
    def setUp(self):
        super().setUp()
        self.install_fake()
        self.write_file("report", b"line\r\n" * 20000)
        self.env.update(FAKE_REPORT=self.path("report"), FAKE_RESULT="0x8019")

    def test_closed_stdout_keeps_the_exit_status(self):
        run = subprocess.run([self.qh, "l", "a.zip"], env=self.env,
                             stdout=subprocess.DEVNULL,
                             preexec_fn=lambda: os.close(1))
        self.assertEqual(run.returncode, 0x19)
        self.assertIn(b"command", self.calls())

    def test_pipe_closed_early_keeps_the_exit_status(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        run = subprocess.run([self.qh, "l", "a.zip"], env=self.env,
                             stdout=write_end, stderr=subprocess.PIPE)
        os.close(write_end)
        self.assertEqual(run.returncode, 0x19)
        self.assertEqual(run.stderr, b"")

    def test_head_reads_one_line(self):
        run = subprocess.run(f"'{self.qh}' l a.zip | head -c 10 >/dev/null;"
                             " echo ${PIPESTATUS[0]}", shell=True,
                             executable="/bin/bash", env=self.env,
                             capture_output=True)
        self.assertEqual(run.stdout, b"25\n")


class WriteCallTest(FrontEndTest):
    """The write calls of whole runs, seen through strace."""

    def traced_writes(self, *args):
        """The data of each write call, all of them on standard output."""
        del self.env["FAKE_LOG"]
        trace = self.path("trace")
        subprocess.run(["strace", "-qq", "-e", "trace=write", "-e",
                        "signal=none", "-xx", "-s", "100000", "-o", trace,
                        self.qh, *args], env=self.env, capture_output=True,
                       check=False)
        writes = []
        with open(trace) as f:
            for line in f:
                m = re.match(r'write\((\d+), "((?:\\x[0-9a-f]{2})*)"', line)
                if m:
                    data = bytes.fromhex(m.group(2).replace("\\x", ""))
                    self.assertEqual(m.group(1), "1")
                    writes.append(data)
        return writes

    def test_command_run(self):
        self.install_fake()
        report = b"x" * 5000 + b"\r\n" + b"\t" + b"\x81\x5C" + b"tail"
        self.write_file("report", report)
        self.env.update(FAKE_REPORT=self.path("report"), FAKE_RESULT="-1")
        self.assertEqual(self.traced_writes("l", "a.zip"), [
            b"QH.EXE 0.02 [7-ZIP32.DLL 00313]\r", b"\n",
            b"[Result 0xFFFFFFFF]\r", b"\n",
            b"x" * 4096, b"x" * 904 + b"\r", b"\n", b"\t",
            b"\x81\x5Ctail"])

    def test_usage_path_writes_two_calls_per_line(self):
        writes = self.traced_writes()
        expected = [b"QH.EXE 0.02 [7-ZIP32.DLL Not Exist]\r", b"\n"]
        for line in usage_text().split(b"\r\n")[:-1]:
            expected += [line + b"\r", b"\n"]
        self.assertEqual(writes, expected)

    def test_missing_library_command_writes_the_banner_alone(self):
        writes = self.traced_writes("t", "a.zip")
        self.assertEqual(writes, [b"QH.EXE 0.02 [7-ZIP32.DLL Not Exist]\r",
                                  b"\n"])


class ExecutableTest(unittest.TestCase):
    """The executable needs no C++ runtime and references no allocation."""

    def test_needed_libraries_and_runpath(self):
        dynamic = subprocess.run(["readelf", "-d", QH], capture_output=True,
                                 text=True, check=True).stdout
        needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
        if not SANITIZED:  # the sanitizers' runtime needs the C++ one
            self.assertFalse([n for n in needed
                              if "stdc++" in n or "gcc_s" in n], needed)
        self.assertIn("(RUNPATH)", dynamic)
        self.assertNotIn("(RPATH)", dynamic)
        self.assertIn("[$ORIGIN:$ORIGIN/../lib/qh]", dynamic)

    def test_no_allocation_function(self):
        symbols = subprocess.run(["nm", "-D", "--undefined-only", QH],
                                 capture_output=True, text=True,
                                 check=True).stdout.split()
        names = {s.split("@")[0] for s in symbols}
        forbidden = {"malloc", "calloc", "realloc", "free", "aligned_alloc",
                     "posix_memalign", "_Znwm", "_Znam", "_ZdlPv", "_ZdaPv",
                     "__cxa_allocate_exception", "__gxx_personality_v0"}
        self.assertFalse(names & forbidden, names & forbidden)
        self.assertFalse([n for n in names if n.startswith("_Z")], names)


if __name__ == "__main__":
    unittest.main()
