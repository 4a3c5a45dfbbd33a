"""The Debian package that `cpack -G DEB` makes from this build: its
control fields, its files, and the unpacked qh run on a small zip."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

BUILD_DIR = os.environ.get("BUILD_DIR", "")
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")
QH = os.environ.get("QH", "")
MAN_PAGES = ("usr/share/man/man1/qh.1.gz", "usr/share/man/ja/man1/qh.1.gz")


def output(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options).stdout.decode()


def linked_libraries(path):
    """The paths at which the loader finds the libraries that an ELF file
    names as NEEDED (ldd also lists what those need in turn)."""
    found = dict(re.findall(r"^\s*(\S+) => (/\S+) \(", output("ldd", path), re.M))
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                        output("readelf", "-d", path))
    return [found[soname] for soname in needed]


def package_of(path):
    """The Debian package that holds a file, whichever of /lib and /usr/lib it names."""
    real = os.path.realpath(path)
    for candidate in dict.fromkeys((path, real, real.replace("/usr/lib/", "/lib/", 1),
                                    real.replace("/lib/", "/usr/lib/", 1))):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True)
        if found.returncode == 0:
            return found.stdout.decode().split(":")[0]
    raise AssertionError(f"no package holds {path}")


def dependency_names(depends):
    return {re.split(r"[ (:]", alternative.strip())[0]
            for part in depends.split(",") for alternative in part.split("|")}


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qh-package-")
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.dir,
                        "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                       check=True, capture_output=True)
        debs = glob.glob(os.path.join(cls.dir, "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = os.path.join(cls.dir, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def field(self, name):
        return output("dpkg-deb", "-f", self.deb, name).strip()

    def files(self):
        listing = output("dpkg-deb", "-c", self.deb)
        return [line.split(None, 5)[5].removeprefix("./") for line in listing.splitlines()]

    def test_name_version_and_architecture(self):
        banner = subprocess.run([QH], capture_output=True).stdout.split(b"\r\n")[0]
        version = re.match(rb"QH\.EXE (\S+) ", banner).group(1).decode()
        self.assertEqual(self.field("Package"), "qh")
        self.assertEqual(self.field("Version"), version)
        self.assertEqual(self.field("Architecture"), output("dpkg", "--print-architecture").strip())
        self.assertEqual(os.path.basename(self.deb), f"qh_{version}_{self.field('Architecture')}.deb")

    def test_depends_on_the_package_of_every_linked_library(self):
        depends = dependency_names(self.field("Depends"))
        for path in self.elf_files():
            for library in linked_libraries(path):
                if library.startswith(self.root):
                    continue
                with self.subTest(file=path, library=library):
                    self.assertIn(package_of(library), depends)
        self.assertTrue({"libarchive13", "libzip4"} <= depends, depends)

    def test_holds_qh_every_library_of_the_build_and_the_man_pages(self):
        files = self.files()
        libraries = [os.path.basename(p) for p in glob.glob(os.path.join(BUILD_DIR, "lib7-zip32*.so"))]
        self.assertIn("lib7-zip32.so", libraries)
        for wanted in ["usr/bin/qh", *(f"usr/lib/{name}" for name in libraries), *MAN_PAGES]:
            self.assertIn(wanted, files)
        for name in files:
            self.assertTrue(name.startswith("usr/"), name)

    def test_no_build_path_anywhere(self):
        paths = {os.path.realpath(BUILD_DIR).encode(), os.path.realpath(SOURCE_DIR).encode()}
        control = output("dpkg-deb", "-I", self.deb).encode()
        for path in paths:
            self.assertNotIn(path, control)
        for name in self.files():
            full = os.path.join(self.root, name)
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    data = f.read()
                for path in paths:
                    with self.subTest(file=name):
                        self.assertNotIn(path, data)

    def test_unpacked_qh_finds_its_library_and_lists_a_zip(self):
        work = tempfile.mkdtemp(prefix="qh-package-run-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        with zipfile.ZipFile(os.path.join(work, "small.zip"), "w") as archive:
            archive.writestr("hello.txt", "hello\n")
            archive.writestr("docs/notes.txt", "notes\n")
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        run = subprocess.run([os.path.join(self.root, "usr", "bin", "qh"), "l", "small.zip"],
                             cwd=work, capture_output=True, env=env)
        lines = run.stdout.split(b"\r\n")
        self.assertEqual(lines[0], b"QH.EXE 0.02 [7-ZIP32.DLL 00313]")
        self.assertEqual(lines[1], b"[Result 0x00000000]")
        self.assertEqual(run.returncode, 0)
        self.assertIn(b"hello.txt", run.stdout)
        self.assertIn(b"docs/notes.txt", run.stdout)

    def test_unpacked_man_pages_read_without_a_warning(self):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        for page in MAN_PAGES:
            with self.subTest(page=page):
                run = subprocess.run(["man", "--warnings", "-l", os.path.join(self.root, page)],
                                     capture_output=True, env=env)
                self.assertEqual((run.returncode, run.stderr), (0, b""))

    def elf_files(self):
        for name in self.files():
            full = os.path.join(self.root, name)
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        yield full


if __name__ == "__main__":
    unittest.main()
