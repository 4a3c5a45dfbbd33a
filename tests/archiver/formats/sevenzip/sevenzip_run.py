"""Runs the reader's probe program (sevenzip_probe) and parses its output."""
import os
import resource
import subprocess
import sys
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                "e2e"))
from sanitizers import SANITIZED  # noqa: E402

PROBE = os.environ.get("SEVENZIP_PROBE", "sevenzip_probe")

# 100-nanosecond units between 1601-01-01 and 1970-01-01.
FILETIME_EPOCH = 116444736000000000


@dataclass
class Entry:
    index: int
    kind: str  # f, d, l (symbolic link), a (anti-item)
    mode: int
    size: int
    mtime: int | None  # FILETIME
    ctime: int | None
    atime: int | None
    attributes: int
    crc: int | None
    folder: int
    encrypted: bool
    empty_stream: bool
    packed_size: int | None
    name: str


@dataclass
class Probe:
    result: int
    text: str
    entries: list = field(default_factory=list)
    ppmd_folders: list = field(default_factory=list)
    folder_errors: dict = field(default_factory=dict)
    crc_mismatches: list = field(default_factory=list)
    returncode: int = 0


def _entry(fields):
    number = lambda text: int(text) if text else None
    return Entry(int(fields[0]), fields[1], int(fields[2], 8), int(fields[3]),
                 number(fields[4]), number(fields[5]), number(fields[6]),
                 int(fields[7], 16), int(fields[8], 16) if fields[8] else None,
                 int(fields[9]), fields[10] == "1", fields[11] == "1",
                 number(fields[12]), fields[13])


def run(archive, password=None, extract_to=None, threads=1, timeout=60,
        by_descriptor=False, memory_limit=None, part_threads=1):
    """memory_limit: bytes of address space the probe may take; in a
    sanitized build, the most one allocation may take. part_threads: those
    that decode LZMA2 in parts."""
    command = [PROBE, "-j", str(threads), "-t", str(part_threads)] + \
        (["-d"] if by_descriptor else [])
    if password is not None:
        command += ["-p", password]
    if extract_to is not None:
        command += ["-x", str(extract_to)]
    limit, env = None, None
    if memory_limit is not None and SANITIZED:
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + (
            ":allocator_may_return_null=1:max_allocation_size_mb=%d"
            % (memory_limit >> 20))
    elif memory_limit is not None:
        limit = lambda: resource.setrlimit(resource.RLIMIT_AS,
                                           (memory_limit, memory_limit))
    done = subprocess.run(command + [str(archive)], capture_output=True,
                          timeout=timeout, preexec_fn=limit, env=env)
    probe = Probe(result=-1, text="", returncode=done.returncode)
    for line in done.stdout.decode("utf-8", "surrogateescape").splitlines():
        fields = line.split("\t")
        if fields[0] == "result":
            probe.result, probe.text = int(fields[1], 16), fields[2]
        elif fields[0] == "ppmd":
            probe.ppmd_folders.append(int(fields[1]))
        elif fields[0] == "folder":
            probe.folder_errors[int(fields[1])] = (int(fields[2], 16), fields[3])
        elif fields[0] == "crc-mismatch":
            probe.crc_mismatches.append(int(fields[1]))
        else:
            probe.entries.append(_entry(fields))
    return probe


def unix_seconds(filetime):
    return (filetime - FILETIME_EPOCH) / 10**7
