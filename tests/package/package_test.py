"""The Debian package that `cpack -G DEB` makes from this build: its
control fields, its files and documents, what lintian says of it, and the
unpacked qh run on small archives and its man pages formatted."""

import glob
import gzip
import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

BUILD_DIR = os.environ.get("BUILD_DIR", "")
SOURCE_DIR = os.environ.get("SOURCE_DIR", "")
QH = os.environ.get("QH", "")
MAN_PAGES = ("usr/share/man/man1/qh.1.gz", "usr/share/man/ja/man1/qh.1.gz")
DOC = "usr/share/doc/qh"
PRIVATE_LIBRARIES = "usr/lib/qh"
OVERRIDES = "usr/share/lintian/overrides/qh"
# The library loads libcrypto with dlopen: where the loader finds it.
LIBCRYPTO = re.search(r"libcrypto\.so\.\S+ \(libc6,x86-64\) => (\S+)",
                      subprocess.run(["ldconfig", "-p"], capture_output=True,
                                     text=True).stdout).group(1)
# Tags that fail the package whatever lintian's severity for them: the
# hardening ones, and overrides that no longer match what they override.
ALWAYS_FAIL = re.compile(r"hardening-|-override$")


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


def paragraphs(text):
    """The fields of each paragraph of a Debian control-style file, a
    field's continuation lines joined to its value by newlines."""
    found = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, name = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t"):
                fields[name] += "\n" + line.strip()
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        found.append(fields)
    return found


def lintian_lines(deb):
    """What lintian says of the package: every tag, info and overridden
    ones too, and the reasons of the overrides (N: lines)."""
    run = subprocess.run(["lintian", "--display-info", "--show-overrides",
                          "--fail-on", "none", deb], capture_output=True)
    assert run.returncode == 0, run.stderr
    return run.stdout.decode().splitlines()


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

    def read(self, name):
        with open(os.path.join(self.root, name), "rb") as f:
            data = f.read()
        return gzip.decompress(data) if name.endswith(".gz") else data

    def test_name_version_and_architecture(self):
        banner = subprocess.run([QH], capture_output=True).stdout.split(b"\r\n")[0]
        upstream = re.match(rb"QH\.EXE (\S+) ", banner).group(1).decode()
        version = self.field("Version")
        self.assertEqual(self.field("Package"), "qh")
        # The banner's version and the packaging's revision, which the
        # Debian changelog's latest entry names.
        self.assertRegex(version, "^" + re.escape(upstream) + r"-[0-9]+$")
        changelog = self.read(f"{DOC}/changelog.Debian.gz").decode()
        self.assertEqual(re.match(r"qh \(([^)]+)\) ", changelog).group(1), version)
        self.assertEqual(self.field("Architecture"), output("dpkg", "--print-architecture").strip())
        self.assertEqual(os.path.basename(self.deb), f"qh_{version}_{self.field('Architecture')}.deb")

    def test_maintainer_names_no_person(self):
        self.assertEqual(self.field("Maintainer"), "QH developers <qh@localhost>")

    def test_depends_on_the_package_of_every_linked_library(self):
        depends = dependency_names(self.field("Depends"))
        for path in self.elf_files():
            for library in linked_libraries(path):
                if library.startswith(self.root):
                    continue
                with self.subTest(file=path, library=library):
                    self.assertIn(package_of(library), depends)
        self.assertTrue({"libarchive13", "libzip4"} <= depends, depends)
        # libcrypto, loaded with dlopen, is named by no ELF file.
        self.assertIn(package_of(LIBCRYPTO), depends)

    def test_copyright_file_names_the_project_and_every_linked_library(self):
        text = self.read(f"{DOC}/copyright").decode()
        header, *rest = paragraphs(text)
        self.assertEqual(header["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "qh")
        files = [p for p in rest if p.get("Files") == "*"]
        self.assertEqual(len(files), 1)
        self.assertIn("QH developers", files[0]["Copyright"])
        self.assertTrue(files[0]["License"])
        # Each library linked, named by its Debian package beside its licence.
        for path in self.elf_files():
            for library in linked_libraries(path):
                with self.subTest(file=path, library=library):
                    package = package_of(library)
                    self.assertRegex(header["Comment"], rf"(?m)^\S.* \({re.escape(package)}\): \S")

    def test_holds_qh_its_private_libraries_man_pages_and_documents(self):
        files = self.files()
        libraries = [os.path.basename(p) for p in glob.glob(os.path.join(BUILD_DIR, "lib7-zip32*.so"))]
        self.assertEqual(sorted(libraries), ["lib7-zip32-core.so",
                                             "lib7-zip32-libarchive.so",
                                             "lib7-zip32-zip.so", "lib7-zip32.so"])
        documents = [f"{DOC}/{name}" for name in ("copyright", "changelog.Debian.gz", "README.md.gz")]
        for wanted in ["usr/bin/qh", *(f"{PRIVATE_LIBRARIES}/{name}" for name in libraries),
                       *MAN_PAGES, *documents, OVERRIDES]:
            self.assertIn(wanted, files)
        for name in files:
            self.assertTrue(name.startswith("usr/"), name)
            # Nothing on the loader's own path: no ldconfig is needed.
            self.assertNotRegex(name, r"^usr/lib/[^/]+\.so")
        with open(os.path.join(SOURCE_DIR, "README.md"), "rb") as f:
            self.assertEqual(self.read(f"{DOC}/README.md.gz"), f.read())

    def test_no_maintainer_scripts(self):
        control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", self.deb],
                                 check=True, capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(control)) as tar:
            names = {os.path.normpath(n) for n in tar.getnames()} - {"."}
        self.assertEqual(names, {"control", "md5sums"})

    def test_qh_finds_the_libraries_beside_itself_or_in_lib_qh(self):
        dynamic = output("readelf", "-d", os.path.join(self.root, "usr", "bin", "qh"))
        self.assertIn("Library runpath: [$ORIGIN:$ORIGIN/../lib/qh]", dynamic)

    def test_lintian_reports_nothing_but_overrides_with_their_reasons(self):
        lines = lintian_lines(self.deb)
        tags = [re.match(r"([A-Z]): qh: (\S+)", line) for line in lines]
        failing = [t.group(0) for t in tags if t and t.group(1) != "O" and
                   (t.group(1) in "EW" or ALWAYS_FAIL.search(t.group(2)))]
        self.assertEqual(failing, [], "\n".join(lines))
        # Each override follows the comment that gives its reason, and is used.
        overrides = self.read(OVERRIDES).decode().splitlines()
        for i, line in enumerate(overrides):
            if line and not line.startswith("#"):
                with self.subTest(override=line):
                    self.assertTrue(i > 0 and overrides[i - 1].startswith("# "))
                    tag = line.split()[1]
                    self.assertTrue(any(l.startswith(f"O: qh: {tag} ") for l in lines), lines)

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

    def test_unpacked_qh_runs_with_its_library_and_module(self):
        work = tempfile.mkdtemp(prefix="qh-package-run-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        with zipfile.ZipFile(os.path.join(work, "small.zip"), "w") as archive:
            archive.writestr("hello.txt", "hello\n")
            archive.writestr("docs/notes.txt", "notes\n")
        # A tar is read by the libarchive module, found beside the library.
        with tarfile.open(os.path.join(work, "small.tar.gz"), "w:gz") as archive:
            archive.add(os.path.join(work, "small.zip"), arcname="docs/small.zip")
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        for name, entries in (("small.zip", [b"hello.txt", b"docs/notes.txt"]),
                              ("small.tar.gz", [b"docs/small.zip"])):
            with self.subTest(archive=name):
                run = subprocess.run([os.path.join(self.root, "usr", "bin", "qh"), "l", name],
                                     cwd=work, capture_output=True, env=env)
                lines = run.stdout.split(b"\r\n")
                self.assertEqual(lines[0], b"QH.EXE 0.02 [7-ZIP32.DLL 00313]")
                self.assertEqual(lines[1], b"[Result 0x00000000]")
                self.assertEqual(run.returncode, 0)
                for entry in entries:
                    self.assertIn(entry, run.stdout)

    def test_unpacked_man_pages_format_without_a_warning(self):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        for page in MAN_PAGES:
            path = os.path.join(self.root, page)
            with self.subTest(page=page):
                # man's own pipeline, with every troff warning on (-ww).
                run = subprocess.run(["man", "--warnings=w", "-l", path],
                                     capture_output=True, env=env)
                self.assertEqual((run.returncode, run.stderr), (0, b""))
                self.assertIn(b"QH(1)", run.stdout)
                run = subprocess.run(["groff", "-ww", "-z", "-man", "-Kutf8", "-Tutf8"],
                                     input=self.read(page), capture_output=True, env=env)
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
