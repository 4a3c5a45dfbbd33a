"""Running the built qh with the real library, and the archives and trees
the end-to-end tests work on, made at test time by independent tools."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "e2e"))
from qh_run import QH, TempDirTest  # noqa: E402
from sanitizers import MEMORY_BOUNDS, SANITIZED  # noqa: E402,F401

# Column where a listing line's name begins: date and time, attributes,
# size, packed size and the encryption mark.
NAME_COLUMN = 59
# An even number of seconds: zip's own times have 2-second steps.
MTIME = 1_600_000_000

SUCCESS, SKIPPED, USAGE, NOT_FOUND, NOT_ARCHIVE = 0, 1, 2, 3, 4
DAMAGED, PASSWORD, WRITE_ERROR, UNSUPPORTED, UNSAFE = 5, 6, 7, 8, 9
NOT_STORED, SOURCE_FILE = 0x10, 0x11


class Run:
    def __init__(self, completed):
        self.returncode = completed.returncode
        lines = completed.stdout.split(b"\r\n", 2)
        assert lines[0].startswith(b"QH.EXE"), completed.stdout[:200]
        assert lines[1].startswith(b"[Result 0x"), completed.stdout[:200]
        self.result = int(lines[1][10:18], 16)
        self.report = lines[2] if len(lines) > 2 else b""
        self.text = self.report.decode("utf-8", "replace")

    def listed_names(self):
        """The names of a listing's entry lines (between its two rules)."""
        lines = self.text.split("\r\n")
        rules = [i for i, line in enumerate(lines) if line.startswith("-----")]
        return [line[NAME_COLUMN:] for line in lines[rules[0] + 1:rules[1]]]


def qh(*args, cwd, env=None):
    return Run(subprocess.run([QH, *args], cwd=cwd, capture_output=True,
                              env=env))


# The standard tree: blanks, UTF-8, nested folders, an empty file and an
# empty folder, text and random data.
TREE = {
    "readme.txt": b"hello\n" * 100,
    "with blank.txt": b"blank name\n",
    "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt": "UTF-8 \u540d\u524d\n".encode(),
    "nested/deeper/deepest/data.bin": os.urandom(70_000),
    "nested/deeper/notes.md": b"# notes\n" * 500,
    "empty.txt": b"",
    "empty folder/": None,
}


def make_tree(root, tree=TREE, mtime=MTIME):
    os.makedirs(root, exist_ok=True)
    for name, data in tree.items():
        path = os.path.join(root, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (mtime, mtime))
    for dirpath, dirnames, _ in os.walk(root, topdown=False):
        for d in dirnames:
            os.utime(os.path.join(dirpath, d), (mtime, mtime))
    return root


def tree_names(tree=TREE):
    """Every path the tree holds, folders included, without trailing '/'."""
    names = set()
    for name in tree:
        parts = name.rstrip("/").split("/")
        for i in range(1, len(parts) + 1):
            names.add("/".join(parts[:i]))
    return names


def snapshot(root):
    """path -> (kind, bytes or link target, mtime) for everything below root."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if os.path.islink(path):
                state[rel] = ("link", os.readlink(path), None)
            elif os.path.isdir(path):
                state[rel] = ("dir", None, None)
            else:
                with open(path, "rb") as f:
                    state[rel] = ("file", f.read(), int(st.st_mtime))
    return state


# How each independent tool writes an archive of every name in a folder.
def write_archive(kind, source, archive, password=None):
    names = sorted(os.listdir(source))
    if kind == "zip":
        args = ["zip", "-qry", "-X"] + (["-P", password] if password else [])
        subprocess.run(args + [archive] + names, cwd=source, check=True)
        return archive
    if kind == "tar.zst":
        tar = subprocess.run(["bsdtar", "-cf", "-"] + names, cwd=source,
                             check=True, capture_output=True).stdout
        with open(archive, "wb") as f:
            subprocess.run(["zstd", "-q", "-c"], input=tar, stdout=f,
                           check=True)
        return archive
    bsdtar = {
        "7z": ["--format", "7zip"],
        "tar": ["--format", "pax"],
        "tar.gz": ["-z"], "tar.bz2": ["-j"], "tar.xz": ["-J"],
        "tar.lz4": ["--lz4"],
        "cpio": ["--format", "newc"],
        "iso": ["--format", "iso9660"],
        "aes.zip": ["--format", "zip", "--options",
                    "zip:encryption=aes256"],
    }[kind]
    if password:
        bsdtar += ["--passphrase", password]
    subprocess.run(["bsdtar", "-cf", archive] + bsdtar + names, cwd=source,
                   check=True)
    return archive


ALL_KINDS = ["zip", "7z", "tar", "tar.gz", "tar.bz2", "tar.xz", "tar.zst",
             "tar.lz4", "cpio", "iso"]


class ArchiverTest(TempDirTest):
    def qh(self, *args, cwd=None):
        return qh(*args, cwd=cwd or self.dir)

    def archive_of(self, kind, tree=TREE, password=None, name=None):
        source = make_tree(self.path("src-" + kind), tree)
        return write_archive(kind, source,
                             self.path(name or "archive." + kind), password)

    def flip_byte(self, path, offset):
        with open(path, "r+b") as f:
            f.seek(offset)
            byte = f.read(1)
            f.seek(offset)
            f.write(bytes([byte[0] ^ 0x01]))
