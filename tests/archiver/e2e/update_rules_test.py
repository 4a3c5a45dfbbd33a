"""The -u states and actions, and the defaults of a, u and d, through qh on
archives written by Info-ZIP zip and bsdtar."""

import os
import shutil
import subprocess
import tempfile
import unittest

from archiver_run import (ArchiverTest, MTIME, SUCCESS, USAGE, UNSUPPORTED,
                          write_archive)

# One name per state, matched by "*.txt" except p's. The old archive holds
# "old" data; the disk holds "new" data of the same size, except for w.
STATES = "pqrxyzw"
NAME = {s: s + (".dat" if s == "p" else ".txt") for s in STATES}
IN_ARCHIVE = "pqxyzw"
ON_DISK = "prxyzw"
# Disk times against the archive's: x older on disk, y newer, the rest same.
DISK_TIME = {"x": MTIME - 100, "y": MTIME + 100}

# The notes table: the action of each command for each state.
DEFAULTS = {
    "d": dict(p=1, q=0, r=0, x=0, y=0, z=0, w=0),
    "a": dict(p=1, q=1, r=2, x=2, y=2, z=2, w=2),
    "u": dict(p=1, q=1, r=2, x=1, y=2, z=1, w=2),
}


def old_data(state):
    return b"old " + NAME[state].encode()


def new_data(state):
    return (b"NEW " if state != "w" else b"new, longer ") + NAME[state].encode()


def contents(archive):
    """name -> data of every file entry, as bsdtar extracts them."""
    out = tempfile.mkdtemp()
    try:
        subprocess.run(["bsdtar", "-xf", archive, "-C", out], check=True)
        found = {}
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as f:
                found[name] = f.read()
        return found
    finally:
        shutil.rmtree(out)


class UpdateRulesTest(ArchiverTest):
    def setUp(self):
        super().setUp()
        self.work = self.path("work")
        self.old = {}
        for kind in ("zip", "7z"):
            folder = self.path("old-" + kind)
            os.makedirs(folder)
            for state in IN_ARCHIVE:
                path = os.path.join(folder, NAME[state])
                with open(path, "wb") as f:
                    f.write(old_data(state))
                os.utime(path, (MTIME, MTIME))
            self.old[kind] = write_archive(kind, folder,
                                           self.path("old." + kind))
        os.makedirs(self.work)
        for state in ON_DISK:
            path = os.path.join(self.work, NAME[state])
            with open(path, "wb") as f:
                f.write(new_data(state))
            t = DISK_TIME.get(state, MTIME)
            os.utime(path, (t, t))

    def fresh_copy(self, kind):
        archive = os.path.join(self.work, "base." + kind)
        shutil.copyfile(self.old[kind], archive)
        return archive

    def assert_actions(self, archive, actions, context):
        found = contents(archive)
        for state in STATES:
            action = actions[state]
            with self.subTest(context=context, state=state, action=action):
                if action == 0:
                    self.assertNotIn(NAME[state], found)
                else:
                    expected = old_data(state) if action == 1 else new_data(state)
                    self.assertEqual(found.get(NAME[state]), expected)

    def test_each_state_and_action(self):
        for kind in ("zip", "7z"):
            for state in STATES:
                for action in (0, 1, 2):
                    allowed = not ((state == "r" and action == 1) or
                                   (state in "pq" and action == 2))
                    if not allowed:
                        continue
                    archive = self.fresh_copy(kind)
                    switch = "-u%s%d" % (state, action)
                    run = self.qh("u", archive, "*.txt", switch, cwd=self.work)
                    self.assertEqual(run.result, SUCCESS, run.text)
                    actions = dict(DEFAULTS["u"], **{state: action})
                    self.assert_actions(archive, actions, (kind, switch))

    def test_the_defaults_of_a_u_and_d(self):
        for kind in ("zip", "7z"):
            for command, actions in DEFAULTS.items():
                archive = self.fresh_copy(kind)
                run = self.qh(command, archive, "*.txt", cwd=self.work)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assert_actions(archive, actions, (kind, command))

    def test_7z_times_compare_at_100_ns(self):
        # The archive holds the time in 100 ns steps; a disk time within the
        # same step is the same time, one step apart is older or newer.
        stored = MTIME * 10**9 + 123_456_700
        cases = [(99, (), b"old"), (100, (), b"NEW"), (500_000_000, (), b"NEW"),
                 (-1, ("-ux2",), b"NEW"), (-100, ("-ux2",), b"NEW"),
                 (-100, (), b"old")]
        path = os.path.join(self.work, "t.txt")
        for writer in ("-m0=LZMA2", "-m0=PPMd"):
            for offset, switches, expected in cases:
                with self.subTest(writer=writer, offset=offset,
                                  switches=switches):
                    archive = os.path.join(self.work, "t.7z")
                    with open(path, "wb") as f:
                        f.write(b"old")
                    os.utime(path, ns=(stored, stored))
                    run = self.qh("a", "-t7z", writer, archive, "t.txt",
                                  cwd=self.work)
                    self.assertEqual(run.result, SUCCESS, run.text)
                    with open(path, "wb") as f:
                        f.write(b"NEW")
                    os.utime(path, ns=(stored + offset, stored + offset))
                    run = self.qh("u", writer, archive, "t.txt", *switches,
                                  cwd=self.work)
                    self.assertEqual(run.result, SUCCESS, run.text)
                    self.assertEqual(contents(archive)["t.txt"], expected)
                    os.remove(archive)

    def test_actions_that_cannot_be_done_are_refused(self):
        archive = self.fresh_copy("zip")
        before = self.read_file("work/base.zip")
        for switch, result in (("-ur1", USAGE), ("-up2", USAGE),
                               ("-uq2", USAGE), ("-uq3", UNSUPPORTED),
                               ("-up0q3x2z0!new.zip", UNSUPPORTED),
                               ("-ux9", USAGE), ("-uk1", USAGE)):
            with self.subTest(switch=switch):
                run = self.qh("u", archive, "*.txt", switch, cwd=self.work)
                self.assertEqual(run.result, result, run.text)
                self.assertIn(switch, run.text)
                self.assertEqual(self.read_file("work/base.zip"), before)
                self.assertEqual(sorted(os.listdir(self.work)),
                                 sorted(["base.zip"] + [NAME[s] for s in ON_DISK]))

    def test_new_archives_from_u_switches(self):
        for kind in ("zip", "7z"):
            with self.subTest(kind=kind):
                archive = self.fresh_copy(kind)
                before = self.read_file("work/base." + kind)
                diff = "diff." + kind
                run = self.qh("u", archive, "*.txt", "-u-",
                              "-up0q0x2z0!" + diff, cwd=self.work)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(self.read_file("work/base." + kind), before)
                self.assert_actions(os.path.join(self.work, diff),
                                    dict(DEFAULTS["u"], p=0, q=0, x=2, z=0),
                                    (kind, "diff"))

    def test_several_new_archives_in_one_operation(self):
        archive = self.fresh_copy("zip")
        run = self.qh("a", archive, "*.txt", "-ur0!one.zip", "-uq0!two.zip",
                      cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assert_actions(archive, DEFAULTS["a"], "base")
        self.assert_actions(os.path.join(self.work, "one.zip"),
                            dict(DEFAULTS["a"], r=0), "one")
        self.assert_actions(os.path.join(self.work, "two.zip"),
                            dict(DEFAULTS["a"], q=0), "two")

    def test_a_new_archive_keeps_the_base_type(self):
        archive = self.fresh_copy("zip")
        run = self.qh("u", archive, "-u!other.7z", cwd=self.work)
        self.assertEqual(run.result, USAGE, run.text)
        self.assertFalse(os.path.exists(os.path.join(self.work, "other.7z")))


if __name__ == "__main__":
    unittest.main()
