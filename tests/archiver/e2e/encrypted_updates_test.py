"""Updates of encrypted archives through the built qh: a password that
does not open the data already there is refused before anything is
written, so that one password opens the whole archive; entries added
without one are named as not encrypted; a 7z header that was encrypted
stays so unless -mhe=off. Archives from qh itself and from Info-ZIP."""

import os
import subprocess
import unittest

from archiver_run import ArchiverTest, PASSWORD, SUCCESS, make_tree

TREE = {"tree/a.txt": b"alpha\n" * 5000, "tree/b.txt": b"beta\n" * 300,
        "tree/sub/c.bin": os.urandom(20_000)}
# Stored and encrypted, so that only a file's CRC tells a wrong key; the
# first file is larger than what a reader holds of a folder ahead.
BIG_FIRST = {"tree/a.bin": os.urandom(3 << 20), "tree/b.txt": b"beta\n"}


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


# name -> (archive suffix, writer, switches, tree): archives with every
# file encrypted with the password "one"; 7z in folders of one file, so
# that a changed file's folder is not unpacked.
ARCHIVES = {
    "7z": (".7z", "qh", ["-ms=off"], TREE),
    "7z stored": (".7z", "qh", ["-ms=off", "-mx=0"], BIG_FIRST),
    "7z header too": (".7z", "qh", ["-ms=off", "-mhe=on"], TREE),
    "zip": (".zip", "qh", [], TREE),
    "zip stored": (".zip", "qh", ["-mx=0"], BIG_FIRST),
    "Info-ZIP": (".zip", "zip", [], TREE),
}


class EncryptedUpdates(ArchiverTest):
    def write(self, name, *switches, tree=TREE, writer="qh"):
        """An archive of the tree in a work folder of its own."""
        self.work = make_tree(self.path("work-" + name), tree)
        archive = os.path.join(self.work, name)
        if writer == "zip":
            subprocess.run(["zip", "-qr", "-P", "one", archive, "tree"],
                           cwd=self.work, check=True)
            return archive
        run = self.qh("a", archive, "tree", *switches, cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        return archive

    def change_a_file(self):
        for name, data in [("b.txt", b"changed\n"), ("new.txt", b"new\n")]:
            with open(os.path.join(self.work, "tree", name), "wb") as f:
                f.write(data)

    def test_an_encrypted_header_stays_encrypted_unless_turned_off(self):
        # command, switches after the password, names, header encrypted
        cases = [("u", [], ["tree"], True),
                 ("a", [], ["tree/new.txt"], True),
                 ("d", [], ["tree/b.txt"], True),
                 ("d", ["-ms=off"], ["tree/b.txt"], True),
                 ("u", ["-mhe=on"], ["tree"], True),
                 ("u", ["-mhe=off"], ["tree"], False),
                 ("d", ["-mhe=off"], ["tree/b.txt"], False)]
        for command, switches, names, hidden in cases:
            with self.subTest(command=command, switches=switches):
                name = f"{command}{''.join(switches)}.7z"
                archive = self.write(name, "-ps3cret", "-mhe=on")
                self.change_a_file()
                run = self.qh(command, archive, *names, "-ps3cret", *switches,
                              cwd=self.work)
                self.assertEqual(run.result, SUCCESS, run.text)
                listed = self.qh("l", archive)
                if hidden:
                    self.assertEqual(listed.result, PASSWORD, listed.text)
                    self.assertIn("a password is needed", listed.text)
                else:
                    self.assertEqual(listed.result, SUCCESS, listed.text)
                    self.assertIn("tree/a.txt", listed.listed_names())
                tested = self.qh("t", archive, "-ps3cret")
                self.assertEqual(tested.result, SUCCESS, tested.text)

    def test_a_password_that_does_not_open_the_data_is_refused(self):
        commands = [("u", ["tree"]), ("a", ["tree/new.txt"]),
                    ("d", ["tree/b.txt"])]
        for kind, (suffix, writer, switches, tree) in ARCHIVES.items():
            for command, names in commands:
                with self.subTest(archive=kind, command=command):
                    name = kind.replace(" ", "-") + "-" + command + suffix
                    archive = self.write(name, "-pone", *switches,
                                         tree=tree, writer=writer)
                    before = file_bytes(archive)
                    self.change_a_file()
                    run = self.qh(command, archive, *names, "-ptwo",
                                  cwd=self.work)
                    self.assertEqual(run.result, PASSWORD, run.text)
                    # One wrong password in 256 passes the traditional
                    # cipher's check byte and fails on the data instead.
                    self.assertRegex(run.text,
                                     r"password is wrong|wrong password\?")
                    self.assertEqual(file_bytes(archive), before)
                    run = self.qh(command, archive, *names, "-pone",
                                  cwd=self.work)
                    self.assertEqual(run.result, SUCCESS, run.text)

    def test_entries_added_without_a_password_are_named_as_not_encrypted(self):
        for kind in ["7z", "zip", "Info-ZIP"]:
            with self.subTest(archive=kind):
                suffix, writer, switches, _ = ARCHIVES[kind]
                archive = self.write(kind + "-plain" + suffix, "-pone",
                                     *switches, writer=writer)
                self.assert_added_in_the_clear(archive)

    def assert_added_in_the_clear(self, archive):
        self.change_a_file()
        run = self.qh("u", archive, "tree", cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertRegex(run.text, "Warning: .*not encrypted")
        listed = {line[59:]: line[57] for line in
                  self.qh("l", archive).text.split("\r\n") if "tree/" in line}
        self.assertEqual(listed["tree/new.txt"], " ")
        self.assertEqual(listed["tree/a.txt"], "*")
        tested = self.qh("t", archive, "-pone")
        self.assertEqual(tested.result, SUCCESS, tested.text)
        # Nothing new: no warning.
        run = self.qh("d", archive, "tree/new.txt", cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertNotIn("Warning", run.text)
        # A file replaced and none added: its new copy is in the clear too.
        os.remove(os.path.join(self.work, "tree", "new.txt"))
        with open(os.path.join(self.work, "tree", "b.txt"), "wb") as f:
            f.write(b"changed once more\n")
        run = self.qh("u", archive, "tree", cwd=self.work)
        self.assertEqual(run.result, SUCCESS, run.text)
        self.assertIn("Updating", run.text)
        self.assertRegex(run.text, "Warning: .*not encrypted")


if __name__ == "__main__":
    unittest.main()
