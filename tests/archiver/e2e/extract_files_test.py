"""How x creates files: a new file has no name until it is complete (an
unnamed file linked in), a taken name is replaced through a temporary
name, and where the file system refuses unnamed files a temporary name
serves for all. A full disk or a kill -9 at any moment leaves no partial
file under a final name and nothing else behind."""

import os
import random
import re
import signal
import subprocess
import time
import unittest

from archiver_run import (ArchiverTest, QH, Run, SUCCESS, WRITE_ERROR,
                          make_tree, snapshot, write_archive)


def files_tree(count, big_every=0, big_size=0):
    rng = random.Random(count)
    tree = {}
    for i in range(count):
        size = big_size if big_every and i % big_every == 0 else 200
        tree["d%d/f%03d.bin" % (i % 4, i)] = rng.randbytes(size)
    return tree


class ExtractFilesTest(ArchiverTest):
    def archive(self, tree, name="files.zip", kind="zip"):
        source = make_tree(self.path("src-" + name), tree)
        return write_archive(kind, source, self.path(name)), source

    def traced(self, *args, inject=()):
        """The run and its file calls, as strace shows them: a file per
        thread, so that no call is cut by another thread's."""
        traces = self.path("traces")
        os.makedirs(traces, exist_ok=True)
        for old in os.listdir(traces):
            os.remove(os.path.join(traces, old))
        command = ["strace", "-ff", "-qq", "-o", os.path.join(traces, "t"),
                   "-e",
                   "trace=openat,linkat,rename,renameat,renameat2,pwrite64"]
        for injection in inject:
            command += ["-e", "inject=" + injection]
        run = Run(subprocess.run(command + [QH, *args], cwd=self.dir,
                                 capture_output=True))
        calls = ""
        for name in os.listdir(traces):
            with open(os.path.join(traces, name)) as f:
                calls += f.read()
        return run, calls

    def assert_only_whole_files(self, out, source):
        """Every file under a final name holds all of its data; nothing
        else is there."""
        expected = snapshot(source)
        for name, (kind, data, _) in snapshot(out).items():
            self.assertTrue(name in expected, name)
            if kind == "file":
                self.assertTrue(data == expected[name][1], name)

    def test_new_files_are_linked_in_whole_and_taken_names_replaced(self):
        tree = files_tree(40)
        archive, source = self.archive(tree)
        for threads in ("-mmt=1", "-mmt=4"):
            with self.subTest(threads=threads):
                out = self.path("out" + threads)
                run, calls = self.traced("x", archive, "-o" + out, threads)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(snapshot(out), snapshot(source))
                self.assertEqual(calls.count("O_TMPFILE"), len(tree))
                self.assertEqual(len(re.findall(r"linkat\(.*= 0", calls)),
                                 len(tree))
                self.assertNotIn("rename", calls)
                # Again over the files: each replaced, through a
                # temporary name, never an unfinished one.
                run, calls = self.traced("x", "-y", archive, "-o" + out,
                                         threads)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(snapshot(out), snapshot(source))
                self.assertEqual(len(re.findall(r"renameat2?\(.*\.part.*= 0",
                                                calls)), len(tree))

    def test_a_refused_unnamed_file_takes_a_temporary_name(self):
        # As a file system without O_TMPFILE answers: strace refuses the
        # calls on the output folder that make unnamed files (one thread,
        # files in the folder itself: its own opening, then each file's
        # unnamed try and its temporary name in turn).
        tree = {"f%02d.txt" % i: b"data %d\n" % i * i for i in range(12)}
        archive, source = self.archive(tree)
        out = self.path("out")
        os.makedirs(out)
        trace = self.path("trace")
        run = Run(subprocess.run(
            ["strace", "-f", "-qq", "-o", trace, "-P", out, "-e",
             "trace=openat,linkat,renameat,renameat2", "-e",
             "inject=openat:error=EOPNOTSUPP:when=2+2",
             QH, "x", archive, "-o" + out, "-mmt=1"], capture_output=True))
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(snapshot(out), snapshot(source))
        with open(trace) as f:
            calls = f.read()
        self.assertEqual(calls.count("O_TMPFILE"), len(tree))
        self.assertEqual(calls.count("(INJECTED)"), len(tree))
        self.assertEqual(len(re.findall(r"renameat2?\(.*\.part.*= 0", calls)),
                         len(tree))

    def test_a_full_disk_leaves_no_partial_file_behind(self):
        """Zip entries are decoded by the workers, tar entries read in
        order and written by them (the large ones as they are read), and
        a tar.gz goes through a stage first."""
        tree = files_tree(30, big_every=3, big_size=1_500_000)
        for kind, threads in [(kind, threads)
                              for kind in ("zip", "tar", "tar.gz")
                              for threads in ("-mmt=1", "-mmt=4")]:
            archive, source = self.archive(tree, "files." + kind, kind)
            with self.subTest(kind=kind, threads=threads):
                out = self.path("full" + kind + threads)
                os.makedirs(out)
                run, calls = self.traced(
                    "x", archive, "-o" + out, threads,
                    inject=["pwrite64:error=ENOSPC:when=12+"])
                self.assertEqual(run.result, WRITE_ERROR, run.text)
                self.assertIn("No space left on device", run.text)
                self.assert_only_whole_files(out, source)
                written = [n for n, (k, _, _) in snapshot(out).items()
                           if k == "file"]
                self.assertLess(len(written), len(tree))

    def test_a_kill_at_any_moment_leaves_no_partial_file_behind(self):
        tree = files_tree(400, big_every=20, big_size=1_000_000)
        archive, source = self.archive(tree)
        rng = random.Random(9)
        for attempt in range(6):
            with self.subTest(attempt=attempt):
                out = self.path("killed%d" % attempt)
                os.makedirs(out)
                process = subprocess.Popen([QH, "x", archive, "-o" + out],
                                           stdout=subprocess.DEVNULL)
                time.sleep(rng.uniform(0.005, 0.15))
                process.send_signal(signal.SIGKILL)
                process.wait()
                self.assert_only_whole_files(out, source)


if __name__ == "__main__":
    unittest.main()
