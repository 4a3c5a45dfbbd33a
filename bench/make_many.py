"""Writes a tree of many tiny text files for the many-entries benchmark:
1,000 folders of ENTRIES / 1,000 files each, one short line per file.
The same bytes on every run.
   make_many.py ROOT ENTRIES"""

import os
import sys

FOLDERS = 1000


def main(root, entries):
    per_folder = max(1, entries // FOLDERS)
    for folder in range(FOLDERS):
        path = os.path.join(root, "d%03d" % folder)
        os.mkdir(path)
        for number in range(per_folder):
            name = os.path.join(path, "f%04d.txt" % number)
            with open(name, "w") as f:
                f.write("line %d of folder %d\n" % (number, folder))
        os.utime(path, (1700000000, 1700000000))


if __name__ == "__main__":
    os.makedirs(sys.argv[1])
    main(sys.argv[1], int(sys.argv[2]))
