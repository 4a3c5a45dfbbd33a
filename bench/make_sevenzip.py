"""Packs a folder into a 7z archive of LZMA2 folders of about a block's
size each (a solid block of several files, as writers cut them), with the
independent generator of the tests; the folders compress on every core.
With PIECE_MIB, files larger than that are stored cut into pieces
(NAME.000, NAME.001, ...), so that no file makes a folder larger than the
rest. Prints the number of folders.
  make_sevenzip.py FOLDER ARCHIVE BLOCK_MIB [PIECE_MIB]"""

import os
import sys
import zlib
from multiprocessing import Pool

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests",
                                "archiver", "formats", "sevenzip"))
import make_7z  # noqa: E402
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


def blocks(entries, size):
    groups, current, filled = [], [], 0
    for entry in entries:
        if not entry.data:
            continue
        current.append(entry)
        filled += len(entry.data)
        if filled >= size:
            groups.append(current)
            current, filled = [], 0
    return groups + ([current] if current else [])


def pack(data):
    return make_7z.chain_folder(["lzma2"], data)


def main(root, archive, block_mib, piece_mib=None):
    entries = entries_of(root, piece_mib and piece_mib << 20)
    groups = blocks(entries, block_mib << 20)
    # Files in the order of their folders.
    entries = [e for e in entries if not e.data] + [e for g in groups
                                                    for e in g]
    with Pool() as pool:
        folders = pool.map(pack, [b"".join(e.data for e in g)
                                  for g in groups])
    sizes = [[len(e.data) for e in g] for g in groups]
    crcs = [zlib.crc32(e.data) for g in groups for e in g]
    body = b"".join(p for f in folders for p in f.packed)
    header = b"\x01\x04" + make_7z.streams_info(0, folders, sizes, crcs)
    header += b"\x05" + make_7z.files_info(entries) + b"\x00"
    make_7z.write_raw(archive, body, header)
    print(len(folders))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *map(int, sys.argv[3:]))
