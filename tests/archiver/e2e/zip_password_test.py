"""Zip archives that mix encrypted entries with plain ones and a link, made
at test time by Info-ZIP zip (traditional encryption) and bsdtar (AES):
without the right password t, e and x write nothing and say why (0x06),
as for 7z, since the first encrypted entry is tried before any is placed;
l lists every entry without one."""

import os
import subprocess
import unittest

from archiver_run import ArchiverTest, PASSWORD, SUCCESS, make_tree

PLAIN = {"plain.txt": b"plain\n", "sub/more.txt": b"more\n"}
SECRET = b"secret data\n" * 1000


def mixed_zip(folder, kind):
    """plain.txt, sub/more.txt and a link in the clear; secret.txt
    encrypted with the password pw, last (traditional) or first (AES)."""
    make_tree(folder, dict(PLAIN, **{"secret.txt": SECRET}))
    os.symlink("plain.txt", os.path.join(folder, "link"))
    archive = os.path.join(folder, "..", kind + ".zip")
    clear = ["zip", "-qry", archive, "plain.txt", "sub", "link"]
    if kind == "traditional":
        subprocess.run(clear, cwd=folder, check=True)
        subprocess.run(["zip", "-q", "-P", "pw", archive, "secret.txt"],
                       cwd=folder, check=True)
    else:
        subprocess.run(["bsdtar", "-cf", archive, "--format", "zip",
                        "--options", "zip:encryption=aes256",
                        "--passphrase", "pw", "secret.txt"], cwd=folder,
                       check=True)
        subprocess.run(clear, cwd=folder, check=True)
    return os.path.abspath(archive)


# The password given, the result of t, e and x, what their reports say,
# and whether x extracts everything (else nothing at all). A wrong password
# passes the traditional cipher's one-byte check once in 256 archives; the
# decoding of the data or its CRC then finds it.
CASES = [
    ([], PASSWORD, "a password is needed", False),
    (["-pwrong"], PASSWORD,
     r"the password is wrong|(CRC failed|damaged) \(wrong password\?\)",
     False),
    (["-ppw"], SUCCESS, "secret.txt", True),
]


class ZipPasswordTest(ArchiverTest):
    def test_nothing_is_placed_without_the_right_password(self):
        for kind in ["traditional", "aes"]:
            archive = mixed_zip(self.path("src-" + kind), kind)
            listing = self.qh("l", archive)
            self.assertEqual(listing.result, SUCCESS, listing.text)
            self.assertIn("secret.txt", listing.text)
            for args, result, text, extracted in CASES:
                for command in ["t", "e", "x"]:
                    for threads in ["1", "4"]:
                        with self.subTest(kind=kind, args=args,
                                          command=command, threads=threads):
                            out = self.path("out", kind, command + threads,
                                            *args)
                            run = self.qh(command, archive, "-o" + out,
                                          "-mmt=" + threads, *args)
                            self.assertEqual(run.result, result, run.text)
                            self.assertRegex(run.text, text)
                            placed = os.listdir(out) if os.path.isdir(out) \
                                else []
                            if command == "x":
                                self.assertEqual(
                                    sorted(placed),
                                    ["link", "plain.txt", "secret.txt",
                                     "sub"] if extracted else [])
                            elif command == "e":
                                self.assertEqual(len(placed),
                                                 4 if extracted else 0)


if __name__ == "__main__":
    unittest.main()
