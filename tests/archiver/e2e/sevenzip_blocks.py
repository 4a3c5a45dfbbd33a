"""7z archives of solid blocks, as writers cut them: files with data go
into LZMA2 folders of about a block's size each, several files a folder,
through the independent generator (tests/archiver/formats/sevenzip)."""

import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "formats",
                                "sevenzip"))
import make_7z  # noqa: E402


def blocks(entries, size):
    """The entries with data, in groups of about size bytes."""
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


def write_blocks(path, entries, size, map_folders=map):
    """Writes entries without data first, then the groups' files in their
    folders' order; map_folders packs the groups (a pool's map, say).
    Returns the number of folders."""
    groups = blocks(entries, size)
    entries = [e for e in entries if not e.data] + [e for g in groups
                                                    for e in g]
    folders = list(map_folders(pack, [b"".join(e.data for e in g)
                                      for g in groups]))
    sizes = [[len(e.data) for e in g] for g in groups]
    crcs = [zlib.crc32(e.data) for g in groups for e in g]
    body = b"".join(p for f in folders for p in f.packed)
    header = b"\x01\x04" + make_7z.streams_info(0, folders, sizes, crcs)
    header += b"\x05" + make_7z.files_info(entries) + b"\x00"
    make_7z.write_raw(path, body, header)
    return len(folders)
