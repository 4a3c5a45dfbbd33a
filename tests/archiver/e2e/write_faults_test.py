"""Nothing lost: write failures, files that change, unreadable files and
kills at random moments leave the old archive as it was, or the complete
new one, and no temporary file behind."""

import fnmatch
import itertools
import os
import random
import resource
import signal
import subprocess
import threading
import time
import unittest

from archiver_run import (ArchiverTest, QH, Run, SUCCESS, WRITE_ERROR,
                          SOURCE_FILE, make_tree)


def random_tree(count, size):
    # Half random, half text, so that compression takes a while.
    return {"data/f%03d.bin" % i: os.urandom(size // 2) + b"text " * (size // 10)
            for i in range(count)}


class WriteFaultsTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        self.work = self.path("work")
        make_tree(self.work, random_tree(8, 250_000))

    def run_qh(self, *args, preexec_fn=None, env=None):
        return Run(subprocess.run([QH, *args], cwd=self.work,
                                  capture_output=True, preexec_fn=preexec_fn,
                                  env=env))

    def temp_files(self, folder=None):
        return fnmatch.filter(os.listdir(folder or self.work), "*.qh-*.tmp")

    def make_archive(self, kind):
        archive = os.path.join(self.work, "old." + kind)
        run = self.run_qh("a", archive, "data")
        self.assertEqual(run.result, SUCCESS, run.text)
        with open(archive, "rb") as f:
            return archive, f.read()

    def assert_unchanged(self, archive, before):
        with open(archive, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(self.temp_files(), [])

    def test_a_write_failure_leaves_the_original_identical(self):
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                archive, before = self.make_archive(kind)
                self.write_file("work/data/big.bin", os.urandom(1_500_000))
                limit = len(before) + 1_000_000

                def limited():
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                run = self.run_qh("u", archive, "data", preexec_fn=limited)
                self.assertEqual(run.result, WRITE_ERROR, run.text)
                self.assertIn("nothing was changed", run.text)
                self.assert_unchanged(archive, before)
                run = self.run_qh("a", "new." + kind, "data", preexec_fn=limited)
                self.assertEqual(run.result, WRITE_ERROR, run.text)
                self.assertFalse(os.path.exists(
                    os.path.join(self.work, "new." + kind)))
                self.assertEqual(self.temp_files(), [])
                os.remove(archive)
                os.remove(os.path.join(self.work, "data", "big.bin"))

    def test_a_file_size_limit_fails_the_command_and_leaves_no_temporary(self):
        # The shell's limit, with SIGXFSZ at its default action as a user
        # has it: 1,024 blocks of 1 KiB, below each archive and the big file.
        self.write_file("work/data/big.bin", os.urandom(1_500_000))
        for kind in ("zip", "7z"):
            archive, before = self.make_archive(kind)
            self.write_file("work/data/new.txt", b"new\n")
            out = os.path.join(self.work, "out-" + kind)
            for args in (["a", "new." + kind, "data"],
                         ["u", archive, "data"],
                         ["x", archive, "-o" + out, "-y"]):
                with self.subTest(kind=kind, command=args[0]):
                    completed = subprocess.run(
                        ["bash", "-c", 'ulimit -f 1024 && exec "$@"', "qh",
                         QH, *args], cwd=self.work, capture_output=True)
                    self.assertEqual(completed.returncode, WRITE_ERROR,
                                     completed)
                    run = Run(completed)
                    self.assertEqual(run.result, WRITE_ERROR, run.text)
                    if kind == "zip" or args[0] == "x":
                        self.assertIn("File too large", run.text)
                    self.assertFalse(os.path.exists(
                        os.path.join(self.work, "new." + kind)))
                    self.assert_unchanged(archive, before)
            self.assertEqual(sorted(os.listdir(os.path.join(out, "data"))),
                             ["f%03d.bin" % i for i in range(8)])
            os.remove(archive)
            os.remove(os.path.join(self.work, "data", "new.txt"))

    def test_a_file_that_changes_while_it_is_stored_is_reported(self):
        name = os.path.join("data", "changing.log")
        path = os.path.join(self.work, name)

        def grow(f, _):
            f.seek(0, os.SEEK_END)
            f.write(b"another line\n" * 100)

        def rewrite_at_the_same_size(f, round):
            f.seek(0)
            f.write(b"%015d\n" % round * 1000)

        for kind in ("zip", "7z"):
            for change in (grow, rewrite_at_the_same_size):
                with self.subTest(kind=kind, change=change.__name__):
                    archive, before = self.make_archive(kind)
                    with open(path, "wb") as f:
                        change(f, 0)
                    run = self.run_while_changing(path, change,
                                                  ["u", archive, "data"])
                    self.assertEqual(run.result, SOURCE_FILE, run.text)
                    self.assertIn(name + " changed", run.text)
                    self.assert_unchanged(archive, before)
                    os.remove(path)
                    os.remove(archive)

    def run_while_changing(self, path, change, args):
        """qh under strace, held for a moment as it opens path to store
        it, while change keeps changing the file."""
        trace = self.path("trace")
        relative = os.path.relpath(path, self.work)
        command = ["strace", "-f", "-qq", "-o", trace, "-e", "trace=openat",
                   "-e", "inject=openat:delay_exit=200000"]
        for spelling in (relative, "./" + relative, path):
            command += ["-P", spelling]
        stop = threading.Event()

        def keep_changing():
            with open(path, "r+b") as f:
                for round in itertools.count(1):
                    if stop.is_set():
                        return
                    change(f, round)
                    f.flush()

        changer = threading.Thread(target=keep_changing)
        changer.start()
        try:
            run = Run(subprocess.run(command + [QH, *args], cwd=self.work,
                                     capture_output=True))
        finally:
            stop.set()
            changer.join()
        with open(trace) as f:
            self.assertIn("(DELAYED)", f.read())
        return run

    def test_an_unreadable_file_fails_the_whole_command(self):
        secret = os.path.join(self.work, "data", "secret.txt")
        self.write_file("work/data/secret.txt", b"no access\n")
        os.chmod(secret, 0)
        as_user = None
        if os.geteuid() == 0:
            # Root reads everything: run as nobody in a folder open to all.
            for dirpath, dirnames, filenames in os.walk(self.dir):
                os.chmod(dirpath, 0o777)
                for name in filenames:
                    if name != "secret.txt":
                        os.chmod(os.path.join(dirpath, name), 0o666)

            def as_user():
                os.setgid(65534)
                os.setuid(65534)
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                archive, before = self.make_archive(kind)
                os.chmod(archive, 0o666)
                run = self.run_qh("a", archive, "data", preexec_fn=as_user)
                self.assertEqual(run.result, SOURCE_FILE, run.text)
                self.assertIn("secret.txt", run.text)
                self.assert_unchanged(archive, before)

    def test_the_work_folder_holds_the_temporary_file(self):
        archive, before = self.make_archive("zip")
        self.write_file("work/data/new.txt", b"new\n")
        run = self.run_qh("u", archive, "data", "-wmissing\\folder")
        self.assertEqual(run.result, WRITE_ERROR, run.text)
        self.assertIn("missing/folder", run.text)
        self.assert_unchanged(archive, before)
        env = dict(os.environ, TMPDIR=self.path("no-such-tmp"))
        run = self.run_qh("u", archive, "data", "-w", env=env)
        self.assertEqual(run.result, WRITE_ERROR, run.text)
        self.assert_unchanged(archive, before)
        # A folder on another file system is copied from, then renamed.
        os.makedirs(self.path("work-folder"))
        other = "/dev/shm" if os.path.isdir("/dev/shm") else self.path("work-folder")
        for folder in (self.path("work-folder"), other):
            self.write_file("work/data/%s.txt" % os.path.basename(folder), b"x")
            run = self.run_qh("u", archive, "data", "-w" + folder)
            self.assertEqual(run.result, SUCCESS, run.text)
            self.assertEqual(self.temp_files(folder), [])
        self.assertEqual(self.run_qh("t", archive).result, SUCCESS)

    def test_kills_at_random_moments_never_damage_the_archive(self):
        make_tree(self.work, random_tree(20, 100_000))
        for kind in ("zip", "7z"):
            archive, before = self.make_archive(kind)
            old_names = set(self.listed(archive))
            self.write_file("work/data/f000.bin", b"changed" * 1000)
            self.write_file("work/data/added.bin", os.urandom(500_000))
            start = time.monotonic()
            self.assertEqual(self.run_qh("u", archive, "data").result, SUCCESS)
            duration = time.monotonic() - start
            new_names = set(self.listed(archive))
            for attempt in range(8):
                with open(archive, "wb") as f:
                    f.write(before)
                process = subprocess.Popen([QH, "u", archive, "data"],
                                           cwd=self.work,
                                           stdout=subprocess.DEVNULL)
                time.sleep(random.uniform(0, duration * 1.2))
                process.kill()
                process.wait()
                with self.subTest(kind=kind, attempt=attempt):
                    self.assertIn(set(self.listed(archive)),
                                  (old_names, new_names))
                    run = self.run_qh("t", archive)
                    self.assertEqual(run.result, SUCCESS, run.text)
                    if kind == "zip":
                        subprocess.run(["unzip", "-tq", archive], check=True,
                                       capture_output=True)
                for leftover in self.temp_files():
                    self.assertTrue(leftover.startswith("old.%s.qh-" % kind))
                    os.remove(os.path.join(self.work, leftover))

    def listed(self, archive):
        return subprocess.run(["bsdtar", "-tf", archive], check=True,
                              capture_output=True, text=True).stdout.split()


if __name__ == "__main__":
    unittest.main()
