"""The zip writer's own bytes, checked by readers that share no code with
it: AES entries decrypted here with Python's cryptography (PBKDF2, AES in
counter mode, HMAC-SHA1) and by bsdtar; entries of archives from Info-ZIP,
bsdtar and Python's zipfile, data descriptors and the traditional cipher
among them, copied byte for byte by an update."""

import hashlib
import hmac
import io
import os
import struct
import subprocess
import unittest
import zipfile
import zlib

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from archiver_run import ArchiverTest, SUCCESS, make_tree

TEXT = b"".join(b"line %d: the quick brown fox\n" % i for i in range(20_000))
# name -> data, and the method each is stored with: what Deflate cannot
# shrink is stored, in one piece of the pipeline or after several.
AES_TREE = {
    "text.txt": (TEXT, zipfile.ZIP_DEFLATED),
    "random.bin": (os.urandom(20_000), zipfile.ZIP_STORED),
    "random-big.bin": (os.urandom(700_000), zipfile.ZIP_STORED),
    "short.txt": (b"under twenty\n", zipfile.ZIP_STORED),
    "empty.txt": (b"", zipfile.ZIP_STORED),
}


def local_data(archive, info):
    """The bytes of an entry's data, after its local header."""
    with open(archive, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_size, extra_size = struct.unpack("<HH", header[26:30])
        f.seek(info.header_offset + 30 + name_size + extra_size)
        return f.read(info.compress_size)


def winzip_aes_decrypt(data, password):
    """WinZip AES-256 by its published description: salt, verifier, data
    encrypted in counter mode with a little-endian counter from 1, and the
    first 10 bytes of the HMAC-SHA1 of the encrypted data."""
    salt, verifier, body, code = data[:16], data[16:18], data[18:-10], data[-10:]
    keys = hashlib.pbkdf2_hmac("sha1", password, salt, 1000, 66)
    if keys[64:] != verifier:
        raise ValueError("wrong password")
    if hmac.new(keys[32:64], body, "sha1").digest()[:10] != code:
        raise ValueError("authentication code")
    ecb = Cipher(algorithms.AES(keys[:32]), modes.ECB()).encryptor()
    blocks = (len(body) + 15) // 16
    counters = b"".join((i + 1).to_bytes(16, "little") for i in range(blocks))
    stream = ecb.update(counters)
    return bytes(a ^ b for a, b in zip(body, stream))


def aes_field(extra):
    """The WinZip AES field's vendor version, strength and method."""
    while len(extra) >= 4:
        field, size = struct.unpack("<HH", extra[:4])
        if field == 0x9901:
            version, vendor, strength, method = struct.unpack(
                "<H2sBH", extra[4:4 + size])
            return version, vendor, strength, method
        extra = extra[4 + size:]
    return None


def regions(archive):
    """name -> the bytes of its local header, data and data descriptor:
    everything up to the next entry's local header or the directory."""
    with zipfile.ZipFile(archive) as z:
        infos = sorted(z.infolist(), key=lambda i: i.header_offset)
        start = z.start_dir
    with open(archive, "rb") as f:
        whole = f.read()
    ends = [i.header_offset for i in infos[1:]] + [start]
    return {i.filename: whole[i.header_offset:end]
            for i, end in zip(infos, ends)}


class ZipWriterTest(ArchiverTest):
    def test_aes_entries_open_by_the_published_description(self):
        source = make_tree(self.path("src"),
                           {name: data for name, (data, _) in AES_TREE.items()})
        os.symlink("text.txt", os.path.join(source, "link"))
        for threads in ("-mmt=1", "-mmt=4"):
            archive = self.path("aes%s.zip" % threads)
            run = self.qh("a", "-tzip", threads, "-ps3cret", archive, ".",
                          cwd=source)
            self.assertEqual(run.result, SUCCESS, run.text)
            with zipfile.ZipFile(archive) as z:
                for name, (data, method) in AES_TREE.items():
                    with self.subTest(name=name, threads=threads):
                        info = z.getinfo(name)
                        self.assertEqual(info.flag_bits & 1, 1)
                        self.assertEqual(info.compress_type, 99)
                        self.assertEqual(aes_field(info.extra),
                                         (2, b"AE", 3, method))
                        # AE-2: no CRC where it would tell a short file.
                        self.assertEqual(info.CRC, zlib.crc32(data)
                                         if len(data) >= 20 else 0)
                        plain = winzip_aes_decrypt(local_data(archive, info),
                                                   b"s3cret")
                        if method == zipfile.ZIP_DEFLATED:
                            plain = zlib.decompress(plain, -15)
                        self.assertEqual(plain, data)
                link = z.getinfo("link")
                self.assertEqual((link.flag_bits & 1, link.compress_type),
                                 (0, zipfile.ZIP_STORED))
            out = self.path("out" + threads)
            os.makedirs(out)
            subprocess.run(["bsdtar", "-xf", archive, "--passphrase", "s3cret",
                            "-C", out], check=True, capture_output=True)
            for name, (data, _) in AES_TREE.items():
                with open(os.path.join(out, name), "rb") as f:
                    self.assertEqual(f.read(), data, name)
            self.assertEqual(self.qh("t", archive, "-ps3cret").result, SUCCESS)

    def old_archives(self, source):
        """name -> an archive of the tree, by each independent writer."""
        names = sorted(os.listdir(source))
        archives = {}

        def made(name, args):
            archives[name] = self.path(name + ".zip")
            subprocess.run(args + [archives[name]] + names, cwd=source,
                           check=True, capture_output=True)

        made("info-zip", ["zip", "-qr"])
        made("info-zip-descriptors", ["zip", "-qr", "-fd"])
        made("info-zip-encrypted", ["zip", "-qr", "-P", "old"])
        made("bsdtar", ["bsdtar", "--format", "zip", "-cf"])
        made("bsdtar-zip64", ["bsdtar", "--format", "zip", "--options",
                              "zip:zip64", "-cf"])
        buffer = io.BytesIO()
        # Written to a stream that cannot seek: descriptors after the data.
        with zipfile.ZipFile(_Unseekable(buffer), "w",
                             zipfile.ZIP_DEFLATED) as z:
            for name in names:
                with open(os.path.join(source, name), "rb") as f:
                    z.writestr(name, f.read())
        archives["python-stream"] = self.path("python-stream.zip")
        with open(archives["python-stream"], "wb") as f:
            f.write(buffer.getvalue())
        subprocess.run(["zip", "-qz", archives["info-zip"]],
                       input=b"the comment\n", check=True)
        return archives

    def test_kept_entries_are_copied_byte_for_byte(self):
        source = make_tree(self.path("src"), {
            "a.txt": TEXT[:50_000], "b.bin": os.urandom(3000),
            "c.txt": b"small\n", "d.txt": TEXT})
        self.write_file("new/added.txt", b"added\n")
        for kind, archive in self.old_archives(source).items():
            with self.subTest(kind=kind):
                before = regions(archive)
                with zipfile.ZipFile(archive) as z:
                    comment = z.comment
                run = self.qh("a", archive, "new/added.txt")
                self.assertEqual(run.result, SUCCESS, run.text)
                run = self.qh("d", archive, "b.bin")
                self.assertEqual(run.result, SUCCESS, run.text)
                after = regions(archive)
                del before["b.bin"]
                self.assertEqual({n: after[n] for n in before}, before)
                with zipfile.ZipFile(archive) as z:
                    self.assertEqual(z.comment, comment)
                    self.assertEqual(sorted(z.namelist()),
                                     ["a.txt", "c.txt", "d.txt",
                                      "new/added.txt"])
                password = ["-P", "old"] if "encrypted" in kind else []
                subprocess.run(["unzip", "-tq", *password, archive],
                               check=True, capture_output=True)
                subprocess.run(["bsdtar", "-tf", archive], check=True,
                               capture_output=True)
                if not password:
                    with zipfile.ZipFile(archive) as z:
                        self.assertIsNone(z.testzip())
                        self.assertEqual(z.read("d.txt"), TEXT)


class _Unseekable(io.RawIOBase):
    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, data):
        return self.target.write(data)


if __name__ == "__main__":
    unittest.main()
