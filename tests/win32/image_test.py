"""A static check of the built QH.EXE: the kind of image, its entry point
and the whole of what it imports."""

import os
import re
import subprocess
import unittest

QH_EXE = os.environ.get("QH_EXE", "")
KERNEL_SERVICES = {"GetCommandLineA", "LoadLibraryA", "GetProcAddress",
                   "FreeLibrary", "WriteFile"}


def tool_output(*command):
    return subprocess.run(command, capture_output=True, text=True,
                          check=True).stdout


def header_field(headers, name):
    return re.search(r"^%s\s+(\S+)" % name, headers, re.M)[1]


def symbols():
    """The image's symbol table: name to address."""
    table = {}
    for line in tool_output("nm", QH_EXE).splitlines():
        fields = line.split()
        if len(fields) == 3:
            table[fields[2]] = int(fields[0], 16)
    return table


class ImageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = tool_output("objdump", "-p", QH_EXE)

    def test_pe32_for_i386_with_the_graphical_subsystem(self):
        self.assertIn("file format pei-i386", self.headers)
        self.assertIn("architecture: i386", tool_output("objdump", "-f", QH_EXE))
        self.assertEqual(header_field(self.headers, "Magic"), "010b")
        self.assertEqual(header_field(self.headers, "Subsystem"), "00000002")

    def test_entry_point_is_program_entry_itself(self):
        entry = (int(header_field(self.headers, "ImageBase"), 16)
                 + int(header_field(self.headers, "AddressOfEntryPoint"), 16))
        table = symbols()
        self.assertEqual(entry, table["_ProgramEntry"])
        # No code would run before the entry point, so there must be
        # nothing that needs to: no static constructors, no TLS callbacks.
        self.assertFalse([s for s in table if "GLOBAL__sub_I" in s])
        self.assertRegex(self.headers,
                         r"Entry 9 0+ 0+ Thread Storage Directory")

    def test_imports_exactly_the_five_kernel_services(self):
        imports = self.headers[self.headers.index("The Import Tables"):]
        self.assertEqual(re.findall(r"DLL Name: (\S+)", imports),
                         ["KERNEL32.dll"])
        names = re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", imports, re.M)
        self.assertEqual(sorted(names), sorted(KERNEL_SERVICES))
        self.assertRegex(self.headers, r"Entry d 0+ 0+ Delay Import Directory")

    def test_code_stays_within_a_few_kilobytes(self):
        # The usage text is constant data, apart from the code.
        sections = tool_output("objdump", "-h", QH_EXE)
        text_size = int(re.search(r"\.text\s+([0-9a-f]+)", sections)[1], 16)
        self.assertLess(text_size, 4096)


if __name__ == "__main__":
    unittest.main()
