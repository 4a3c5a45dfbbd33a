"""What x leaves on disk, on 1, 2 and 4 threads: folders get their stored
mode and time wherever their entries come (after their contents, as
bsdtar's 7z, find -depth | cpio and the library's PPMd write them) and are
private while they are filled; the last of several entries of one name
wins over the files this run wrote, while -ao rules only over files that
were there before; a hard-link group whose data is cut leaves no file."""

import io
import os
import pwd
import random
import stat
import subprocess
import sys
import tarfile
import unittest
import warnings
import zipfile

from archiver_run import (ArchiverTest, DAMAGED, MTIME, SKIPPED, SUCCESS,
                          snapshot)

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "formats",
                                "sevenzip"))
import make_7z  # noqa: E402
from make_7z import Entry  # noqa: E402

THREADS = ["-mmt=1", "-mmt=2", "-mmt=4"]
# The folders of the tree, each with a mode and a time of its own.
PRIVATE, SHARED = 978_307_200, 1_009_843_200  # 2001 and 2002
FOLDERS = {"priv": (0o700, PRIVATE), "priv/sub": (0o750, SHARED)}
FILES = {"priv/f": b"private data\n", "priv/sub/g": b"group data\n"}
SUFFIXES = {"bsdtar 7z": "7z", "GNU tar": "tar", "Info-ZIP": "zip",
            "library PPMd 7z": "7z", "find -depth newc": "cpio",
            "tarfile": "tar", "generated 7z": "7z", "bsdtar tar": "tar"}
# Contents before their folders, as find -depth lists them.
DEPTH_FIRST = ["priv/sub/g", "priv/sub", "priv/f", "priv"]


def umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def filetime(seconds):
    return (seconds + 11_644_473_600) * 10_000_000


def gnu_tar():
    try:
        return b"GNU tar" in subprocess.run(["tar", "--version"],
                                            capture_output=True).stdout
    except FileNotFoundError:
        return False


def stored_tree(root):
    """The tree with its folders' modes and times set after their files."""
    for name, data in FILES.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (MTIME, MTIME))
    for name, (mode, mtime) in sorted(FOLDERS.items(), reverse=True):
        os.chmod(os.path.join(root, name), mode)
        os.utime(os.path.join(root, name), (mtime, mtime))
    return root


def generated_7z(path, names):
    entries = []
    for name in names:
        if name in FOLDERS:
            mode, mtime = FOLDERS[name]
            entries.append(Entry(name, None, 0o040000 | mode, filetime(mtime)))
        else:
            entries.append(Entry(name, FILES[name], 0o100644, filetime(MTIME)))
    make_7z.write(path, entries,
                  lambda data: make_7z.chain_folder(["lzma2"], data))


def folders_last_tarfile(path, source):
    with tarfile.open(path, "w") as tar:
        for name in DEPTH_FIRST:
            tar.add(os.path.join(source, name), name, recursive=False)


def strace_calls(lines):
    """The calls of strace -f's lines, in the order they began: a call that
    another thread cut ("<unfinished ...>") is joined to its end."""
    calls, unfinished = [], {}
    for line in lines:
        pid, _, rest = line.rstrip("\n").partition(" ")
        if rest.endswith(" <unfinished ...>"):
            unfinished[pid] = len(calls)
            calls.append(line[:-len(" <unfinished ...>\n")])
        elif "resumed>" in rest and pid in unfinished:
            calls[unfinished.pop(pid)] += rest.split("resumed>", 1)[1]
        elif "(" in rest:
            calls.append(line.rstrip("\n"))
    return calls


def tar_of_modes(path, entries):
    """A tar of (name, mode) in order, dated 2002: a name with a trailing
    slash is a folder, others hold two bytes."""
    with tarfile.open(path, "w") as tar:
        for name, mode in entries:
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mode, info.mtime = mode, SHARED
            if name.endswith("/"):
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = 2
                tar.addfile(info, io.BytesIO(b"x\n"))
    return path


class FolderModeTest(ArchiverTest):
    def make(self, kind, source):
        """An archive of the tree by one writer; its folders after their
        contents unless the kind says first."""
        archive = self.path(kind.replace(" ", "-").replace(",", "") +
                            "." + SUFFIXES[kind.split(",")[0]])
        commands = {
            "bsdtar 7z": ["bsdtar", "-cf", archive, "--format", "7zip",
                          "priv"],
            "GNU tar": ["tar", "-cf", archive, "--no-recursion"] + DEPTH_FIRST,
            "Info-ZIP": ["zip", "-q", archive] + DEPTH_FIRST,
            "Info-ZIP, folders first": ["zip", "-qr", archive, "priv"],
            "library PPMd 7z": [self.qh_path(), "a", "-m0=PPMd", archive,
                                "priv", "-r"],
        }
        if kind in commands:
            subprocess.run(commands[kind], cwd=source, check=True,
                           capture_output=True)
        elif kind == "find -depth newc":
            names = subprocess.run(["find", "priv", "-depth"], cwd=source,
                                   check=True, capture_output=True).stdout
            with open(archive, "wb") as out:
                subprocess.run(["bsdcpio", "-o", "-H", "newc"], input=names,
                               cwd=source, stdout=out, check=True,
                               stderr=subprocess.DEVNULL)
        elif kind == "tarfile":
            folders_last_tarfile(archive, source)
        elif kind == "generated 7z":
            generated_7z(archive, DEPTH_FIRST)
        elif kind == "generated 7z, folders first":
            generated_7z(archive, ["priv", "priv/f", "priv/sub", "priv/sub/g"])
        elif kind == "bsdtar tar, folders first":
            subprocess.run(["bsdtar", "-cf", archive, "priv"], cwd=source,
                           check=True)
        return archive

    def qh_path(self):
        return os.environ["QH"]

    def folder_states(self, out):
        states = {}
        for name in FOLDERS:
            info = os.stat(os.path.join(out, name))
            states[name] = (stat.S_IMODE(info.st_mode), int(info.st_mtime))
        return states

    def kinds(self):
        kinds = ["bsdtar 7z", "Info-ZIP", "library PPMd 7z",
                 "find -depth newc", "tarfile", "generated 7z",
                 "generated 7z, folders first", "bsdtar tar, folders first"]
        return kinds + (["GNU tar"] if gnu_tar() else [])

    def test_folders_get_their_stored_mode_and_time(self):
        source = stored_tree(self.path("src"))
        expected = {name: (mode & ~umask(), mtime)
                    for name, (mode, mtime) in FOLDERS.items()}
        for kind in self.kinds():
            archive = self.make(kind, source)
            for threads in THREADS:
                with self.subTest(kind=kind, threads=threads):
                    out = self.path("out", kind, threads)
                    run = self.qh("x", archive, "-o" + out, threads)
                    self.assertEqual(run.result, SUCCESS, run.text)
                    self.assertEqual(self.folder_states(out), expected)
                    for name, data in FILES.items():
                        with open(os.path.join(out, name), "rb") as f:
                            self.assertEqual(f.read(), data)

    def test_a_folder_that_was_there_keeps_its_own_unless_replaced(self):
        source = stored_tree(self.path("src"))
        for kind in ("generated 7z", "tarfile"):
            archive = self.make(kind, source)
            for switches, replaced in [((), False), (("-aos",), False),
                                       (("-aou",), False), (("-y",), True),
                                       (("-aoa",), True)]:
                with self.subTest(kind=kind, switches=switches):
                    out = self.path("out", kind, "".join(switches))
                    os.makedirs(os.path.join(out, "priv"))
                    os.chmod(os.path.join(out, "priv"), 0o755)
                    os.utime(os.path.join(out, "priv"), (MTIME, MTIME))
                    run = self.qh("x", archive, "-o" + out, *switches)
                    self.assertEqual(run.result, SUCCESS, run.text)
                    states = self.folder_states(out)
                    self.assertEqual(states["priv"], (0o700, PRIVATE)
                                     if replaced else (0o755, MTIME))
                    self.assertEqual(states["priv/sub"],
                                     (0o750 & ~umask(), SHARED))

    def traced_x(self, archive, out, *switches):
        """The calls of x that make, open up and fill folders, and the
        indexes of those that put a file in place (a rename or a link)."""
        trace = self.path("trace")
        subprocess.run(["strace", "-f", "-o", trace, "-e",
                        "trace=mkdir,mkdirat,chmod,fchmod,fchmodat,"
                        "rename,renameat,renameat2,linkat",
                        self.qh_path(), "x", archive, "-o" + out, *switches],
                       check=True, capture_output=True)
        with open(trace) as f:
            calls = strace_calls(f)
        placed = [i for i, c in enumerate(calls)
                  if "rename" in c or "linkat(" in c]
        return calls, placed

    def test_folders_are_private_while_they_are_filled(self):
        # Every folder is made owner-only and opened up only at the end,
        # after the last file is in place.
        source = stored_tree(self.path("src"))
        for kind in ("generated 7z", "generated 7z, folders first",
                     "bsdtar tar, folders first"):
            with self.subTest(kind=kind):
                archive = self.make(kind, source)
                calls, placed = self.traced_x(archive, self.path("out", kind))
                made = [c for c in calls if "mkdirat(" in c and
                        c.rstrip().endswith("= 0")]
                self.assertEqual(len(made), 2, calls)
                for call in made:
                    self.assertIn(", 0700)", call)
                opened = [i for i, c in enumerate(calls) if "chmod" in c]
                self.assertTrue(opened, calls)
                self.assertLess(max(placed), min(opened), calls)

    def test_a_folder_replaced_by_its_entry_closes_before_it_is_filled(self):
        # Found open to all, replaced (-y) by an entry of 0700 that comes
        # before its contents: closed at once, not only at the end (zip
        # checks its folder entries as jobs: its contents wait for that).
        source = stored_tree(self.path("src"))
        for kind in ("generated 7z, folders first", "Info-ZIP, folders first"):
            with self.subTest(kind=kind):
                archive = self.make(kind, source)
                out = self.path("out", kind)
                os.makedirs(os.path.join(out, "priv"))
                os.chmod(os.path.join(out, "priv"), 0o777)
                calls, placed = self.traced_x(archive, out, "-y")
                closed = [i for i, c in enumerate(calls)
                          if "fchmod(" in c and ", 0700)" in c]
                self.assertTrue(closed, calls)
                self.assertLess(min(closed), min(placed), calls)
                self.assertEqual(self.folder_states(out)["priv"],
                                 (0o700, PRIVATE))

    def test_the_umask_closes_stored_and_made_folders_alike(self):
        # "open" is stored 0777 after its file, "made" has no entry at all.
        archive = tar_of_modes(self.path("open.tar"), [
            ("open/f", 0o644), ("made/g", 0o644), ("open/", 0o777)])
        for threads in THREADS:
            with self.subTest(threads=threads):
                out = self.path("out", threads)
                run = subprocess.run(
                    [self.qh_path(), "x", archive, "-o" + out, threads],
                    capture_output=True, preexec_fn=lambda: os.umask(0o027))
                self.assertEqual(run.returncode, SUCCESS, run.stdout)
                modes = {name: stat.S_IMODE(os.stat(os.path.join(out, name))
                                            .st_mode)
                         for name in ("open", "made")}
                self.assertEqual(modes, {"open": 0o750, "made": 0o750})

    def test_a_folder_stored_twice_takes_the_last_entry_and_counts_once(self):
        archive = tar_of_modes(self.path("twice.tar"), [
            ("d/", 0o700), ("d/f", 0o644), ("d/", 0o750)])
        for threads in THREADS:
            with self.subTest(threads=threads):
                out = self.path("out", threads)
                run = self.qh("x", archive, "-o" + out, threads)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertIn("Extracted 1 file and 1 folder into", run.text)
                self.assertEqual(
                    stat.S_IMODE(os.stat(os.path.join(out, "d")).st_mode),
                    0o750 & ~umask())

    def test_a_folder_closed_to_its_owner_is_closed_after_its_contents(self):
        # Stored without the search bit, "locked" must be set last: who is
        # not root could not reach "locked/sub" afterwards.
        archive = tar_of_modes(self.path("locked.tar"), [
            ("locked/", 0o600), ("locked/sub/", 0o750), ("locked/sub/f", 0o644)])
        out = self.path("out")
        command = [self.qh_path(), "x", archive, "-o" + out]
        if os.geteuid() == 0:
            try:
                user = pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("no user but root to run as")
            os.chmod(self.dir, 0o755)
            os.makedirs(out)
            os.chown(out, user.pw_uid, user.pw_gid)
            as_user = ["setpriv", f"--reuid={user.pw_uid}",
                       f"--regid={user.pw_gid}", "--clear-groups"]
            if subprocess.run(as_user + ["test", "-x", command[0]]).returncode:
                self.skipTest("qh lies where only root reaches it")
            command = as_user + command
        run = subprocess.run(command, capture_output=True)
        self.assertEqual(run.returncode, SUCCESS, run.stdout)
        locked = os.path.join(out, "locked")
        self.assertEqual(stat.S_IMODE(os.stat(locked).st_mode), 0o600)
        os.chmod(locked, 0o700)
        info = os.stat(os.path.join(locked, "sub"))
        self.assertEqual((stat.S_IMODE(info.st_mode), int(info.st_mtime)),
                         (0o750 & ~umask(), SHARED))

def duplicate_tar(path, datas):
    with tarfile.open(path, "w") as tar:
        for data in datas:
            info = tarfile.TarInfo("d/f")
            info.size, info.mtime = len(data), MTIME
            tar.addfile(info, io.BytesIO(data))


def duplicate_zip(path, datas):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            for data in datas:
                z.writestr("d/f", data)


def duplicate_7z(path, datas, solid):
    entries = [Entry("d/f", data, 0o100644, filetime(MTIME)) for data in datas]
    make_7z.write(path, entries,
                  lambda data: make_7z.chain_folder(["lzma2"], data),
                  solid=solid)


class LastEntryWinsTest(ArchiverTest):
    # A large first copy decodes on one thread while the small later one
    # is done on another.
    DATAS = [os.urandom(3_000_000), b"middle\n", b"the last copy\n"]
    DISK = b"there before\n"
    # What the files found hold, by name.
    LABELS = {DATAS[0]: "first", DATAS[1]: "middle", DATAS[2]: "last",
              DISK: "disk"}

    def archives(self):
        made = {}
        for kind, write in [
                ("tar", duplicate_tar), ("zip", duplicate_zip),
                ("7z", lambda p, d: duplicate_7z(p, d, False)),
                ("solid 7z", lambda p, d: duplicate_7z(p, d, True))]:
            made[kind] = self.path("dup-" + kind.replace(" ", "-"))
            write(made[kind], self.DATAS)
        return made

    def run_all(self, archive, label, switches, existing):
        """(result, report, files) on each thread count."""
        outcomes = []
        for threads in THREADS:
            out = self.path("out", label, threads)
            os.makedirs(os.path.join(out, "d"))
            for name, data in existing.items():
                with open(os.path.join(out, "d", name), "wb") as f:
                    f.write(data)
            run = self.qh("x", archive, "-o" + out, threads, *switches)
            files = {rel: self.LABELS.get(entry[1], entry[1])
                     for rel, entry in snapshot(out).items()
                     if entry[0] == "file"}
            outcomes.append((run.result, run.text.replace(out, "OUT"), files))
        return outcomes

    def test_the_last_entry_of_a_name_wins(self):
        last, disk = "last", "disk"
        cases = [
            ((), {}, SUCCESS, {"d/f": last}),
            (("-aos",), {}, SUCCESS, {"d/f": last}),
            (("-aou",), {}, SUCCESS, {"d/f": last}),
            (("-aot",), {}, SUCCESS, {"d/f": last}),
            (("-y",), {}, SUCCESS, {"d/f": last}),
            ((), {"f": self.DISK}, SKIPPED, {"d/f": disk}),
            (("-aos",), {"f": self.DISK}, SUCCESS, {"d/f": disk}),
            (("-aou",), {"f": self.DISK}, SUCCESS,
             {"d/f": disk, "d/f_1": last}),
            (("-aot",), {"f": self.DISK}, SUCCESS,
             {"d/f": last, "d/f_1": disk}),
            (("-y",), {"f": self.DISK}, SUCCESS, {"d/f": last}),
        ]
        for kind, archive in self.archives().items():
            for switches, existing, result, files in cases:
                label = kind + "".join(switches) + ("-disk" if existing else "")
                with self.subTest(kind=kind, switches=switches,
                                  existing=bool(existing)):
                    outcomes = self.run_all(archive, label, switches, existing)
                    for outcome in outcomes:
                        self.assertEqual(outcome, outcomes[0])
                    found, report, on_disk = outcomes[0]
                    self.assertEqual(found, result, report)
                    self.assertEqual(on_disk, files, report)
                    if existing:
                        continue
                    self.assertNotIn("Skipped", report)
                    self.assertEqual(report.count("d/f"), 1, report)
                    self.assertIn("Extracted 1 file and 0 folders", report)

    def test_gnu_tar_update_appends_the_newer_copy(self):
        if not gnu_tar():
            self.skipTest("GNU tar is not installed")
        self.write_file("src/f", b"old\n")
        os.utime(self.path("src/f"), (MTIME, MTIME))
        subprocess.run(["tar", "cf", "../u.tar", "f"], cwd=self.path("src"),
                       check=True)
        self.write_file("src/f", b"newer\n")
        subprocess.run(["tar", "uf", "../u.tar", "f"], cwd=self.path("src"),
                       check=True)
        os.makedirs(self.path("q"))
        run = self.qh("x", "u.tar", "-oq")
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertEqual(self.read_file("q/f"), b"newer\n")
        self.assertNotIn("Skipped", run.text)

    def test_flat_names_from_two_folders(self):
        # e puts both in one place: the later is what stays.
        archive = self.path("two.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("a/f", b"from a")
            z.writestr("b/f", b"from b")
        for threads in THREADS:
            with self.subTest(threads=threads):
                out = self.path("flat" + threads)
                run = self.qh("e", archive, "-o" + out, threads)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual(os.listdir(out), ["f"])
                with open(os.path.join(out, "f"), "rb") as f:
                    self.assertEqual(f.read(), b"from b")

    def test_a_folder_entry_replaces_a_file_this_run_wrote(self):
        # As bsdtar and GNU tar do; a file that was there stays (not -y).
        archives = {"tar": tar_of_modes(self.path("kinds.tar"), [
            ("f", 0o644), ("f/", 0o755), ("f/x", 0o644)])}
        archives["zip"] = self.path("kinds.zip")
        with zipfile.ZipFile(archives["zip"], "w") as z:
            for name in ("f", "f/", "f/x"):
                z.writestr(name, b"" if name.endswith("/") else b"x\n")
        for kind, archive in archives.items():
            for threads in THREADS:
                with self.subTest(kind=kind, threads=threads):
                    out = self.path("out", kind, threads)
                    run = self.qh("x", archive, "-o" + out, threads)
                    self.assertEqual(run.result, SUCCESS, run.text)
                    self.assertEqual(snapshot(out)["f/x"][1], b"x\n")
                    self.assertIn("Extracted 1 file and 1 folder", run.text)
        out = self.path("out", "there before")
        self.write_file(os.path.join(out, "f"), self.DISK)
        run = self.qh("x", archives["tar"], "-o" + out)
        self.assertNotEqual(run.result, SUCCESS, run.text)
        self.assertEqual(self.read_file(os.path.join(out, "f")), self.DISK)

    def test_a_file_entry_after_a_folder_entry_of_its_name(self):
        # A zip folder entry is checked as a job: a later file of its name,
        # or of a folder above it, waits for it, so the folder is there
        # first on any thread count.
        names = ["g/", "g", "g/y", "a/g/", "a/g", "a/g/y", "b/c/", "b",
                 "b/c/y"]
        archives = {"tar": tar_of_modes(self.path("g.tar"), [
            (name, 0o750 if name.endswith("/") else 0o644)
            for name in names])}
        archives["zip"] = self.path("g.zip")
        with zipfile.ZipFile(archives["zip"], "w") as z:
            for name in names:
                z.writestr(name, b"" if name.endswith("/") else b"x\n")
        for kind, archive in archives.items():
            for switches in [(), ("-aos",), ("-y",), ("-aou",)]:
                outcomes = []
                for threads in THREADS:
                    out = self.path("out-g", kind, threads, *switches)
                    run = self.qh("x", archive, "-o" + out, threads,
                                  *switches)
                    outcomes.append((run.result, run.text.replace(out, "OUT"),
                                     snapshot(out)))
                with self.subTest(kind=kind, switches=switches):
                    for outcome in outcomes:
                        self.assertEqual(outcome, outcomes[0])
                    result, report, files = outcomes[0]
                    self.assertEqual(files["g"][0], "dir", report)
                    self.assertEqual(files["a/g/y"][1], b"x\n", report)
                    self.assertEqual(files["b/c/y"][1], b"x\n", report)
                    # The -ao rules are for what was there before.
                    for name in ("g", "a/g", "b"):
                        self.assertIn("Skipped     %s:" % name, report)
                    self.assertNotIn("g_1", str(files))


class CutLinkGroupTest(ArchiverTest):
    """newc stores a hard-link group's data on its last name: f and g come
    empty, h with the data; odc stores it on every name."""

    def setUp(self):
        super().setUp()
        src = self.path("src")
        # Without "h\0", so that h's name is found by its bytes.
        self.data = bytes(random.Random(4).choices(b"abcdefg", k=100_000))
        self.write_file("src/h", self.data)
        for name in ("f", "g"):
            os.link(os.path.join(src, "h"), os.path.join(src, name))
        self.write_file("src/alone", b"alone\n")
        for form in ("newc", "odc"):
            with open(self.path("links." + form), "wb") as out:
                subprocess.run(["bsdcpio", "-o", "-H", form],
                               input=b"alone\nf\ng\nh\n", cwd=src,
                               stdout=out, stderr=subprocess.DEVNULL,
                               check=True)

    def cut_group(self, form, keep):
        """The archive cut keep bytes into h's data (before it: into its
        header)."""
        data = self.read_file("links." + form)
        start = data.index(b"h\0") + 2
        if form == "newc":
            start += -start % 4  # newc pads its header to four bytes
        return self.write_file("cut%d.%s" % (keep, form),
                               data[:start + keep])

    def test_no_file_of_the_group_is_left_without_its_data(self):
        for form, left in (("newc", ["alone"]), ("odc", ["alone", "f", "g"])):
            for keep in (-20, 0, 1, 60_000, 99_999):
                with self.subTest(form=form, keep=keep):
                    archive = self.cut_group(form, keep)
                    out = self.path("out%d.%s" % (keep, form))
                    run = self.qh("x", archive, "-o" + out)
                    self.assertEqual(run.result, DAMAGED, run.text)
                    self.assertEqual(sorted(os.listdir(out)), left, run.text)
                    for name in left[1:]:
                        with open(os.path.join(out, name), "rb") as f:
                            self.assertEqual(f.read(), self.data)
                    if keep >= 0:
                        self.assertIn("FAILED      h", run.text)
                    self.assertIn("Extracted %d file" % len(left), run.text)

    def test_t_names_the_name_that_holds_the_data(self):
        for form in ("newc", "odc"):
            with self.subTest(form=form):
                run = self.qh("t", self.cut_group(form, 60_000))
                self.assertEqual(run.result, DAMAGED, run.text)
                self.assertIn("FAILED  h", run.text)
                self.assertIn("1 of 4 entries failed", run.text)

    def test_a_group_of_one_byte_has_it_on_every_name(self):
        src = self.path("one")
        self.write_file("one/f", b"1")
        for name in ("g", "h"):
            os.link(os.path.join(src, "f"), os.path.join(src, name))
        archive = self.path("one.cpio")
        subprocess.run(["bsdtar", "-cf", archive, "--format", "newc",
                        "f", "g", "h"], cwd=src, check=True)
        run = self.qh("t", archive)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertIn("OK      h", run.text)
        for threads in THREADS:
            with self.subTest(threads=threads):
                out = self.path("out", threads)
                run = self.qh("x", archive, "-o" + out, threads)
                self.assertEqual(run.result, SUCCESS, run.text)
                self.assertEqual({name: entry[1] for name, entry
                                  in snapshot(out).items()},
                                 dict.fromkeys("fgh", b"1"))


class LinkToAFileKeptTest(ArchiverTest):
    """A hard link goes to what this run extracted, never to a file that
    was there and was kept: that one stays alone, its links are skipped or
    get the data their own entries carry."""

    def test_links_to_a_kept_file(self):
        src = self.path("src")
        self.write_file("src/f", b"archived\n")
        for name in ("g", "h"):
            os.link(os.path.join(src, "f"), os.path.join(src, name))
        # newc carries the data on h, odc on every name, tar on f.
        cases = {"newc": {"h"}, "odc": {"g", "h"}, "ustar": set()}
        for form, with_data in cases.items():
            archive = self.path("links." + form)
            subprocess.run(["bsdtar", "-cf", archive, "--format", form,
                            "f", "g", "h"], cwd=src, check=True)
            for switches, result in (((), SKIPPED), (("-aos",), SUCCESS)):
                with self.subTest(form=form, switches=switches):
                    out = self.path("out", form + "".join(switches))
                    self.write_file(os.path.join(out, "f"), b"disk\n")
                    run = self.qh("x", archive, "-o" + out, *switches)
                    self.assertEqual(run.result, result, run.text)
                    self.assertEqual(os.stat(os.path.join(out, "f")).st_nlink,
                                     1, run.text)
                    found = {name: entry[1] for name, entry
                             in snapshot(out).items()}
                    self.assertEqual(found, {"f": b"disk\n", **{
                        name: b"archived\n" for name in with_data}},
                        run.text)


if __name__ == "__main__":
    unittest.main()
