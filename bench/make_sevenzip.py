"""Packs a folder into a 7z archive of LZMA2 folders of about a block's
size each (a solid block of several files, as writers cut them), with the
tests' sevenzip_blocks; the folders compress on every core.
With PIECE_MIB, files larger than that are stored cut into pieces
(NAME.000, NAME.001, ...), so that no file makes a folder larger than the
rest. Prints the number of folders.
  make_sevenzip.py FOLDER ARCHIVE BLOCK_MIB [PIECE_MIB]"""

import os
import sys
from multiprocessing import Pool

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests",
                                "archiver", "e2e"))
from sevenzip_blocks import write_blocks  # noqa: E402
from make_7z import Entry  # noqa: E402


def pieces(name, data, mtime, size):
    if size is None or len(data) <= size:
        return [Entry(name, data, mtime=mtime)]
    return [Entry("%s.%03d" % (name, i // size), data[i:i + size],
                  mtime=mtime) for i in range(0, len(data), size)]


def entries_of(root, piece):
    entries = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        rel = os.path.relpath(folder, root)
        if rel != ".":
            entries.append(Entry(rel, mtime=filetime(folder)))
        for name in sorted(files):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                entries += pieces(os.path.normpath(os.path.join(rel, name)),
                                  f.read(), filetime(path), piece)
    return entries


def filetime(path):
    return int(os.stat(path).st_mtime * 10_000_000) + 116444736000000000


def main(root, archive, block_mib, piece_mib=None):
    entries = entries_of(root, piece_mib and piece_mib << 20)
    with Pool() as pool:
        print(write_blocks(archive, entries, block_mib << 20, pool.map))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *map(int, sys.argv[3:]))
