"""Writes the benchmark tree, about 200 MB: thousands of small text files,
mixed text and random data of middling size, and a few large files.
The same bytes on every run (fixed seed). A scale makes a tree of the same
kinds of files, their counts and the large files' sizes times it:
  make_tree.py FOLDER [SCALE]"""

import os
import random
import sys

WORDS = ("archive list test extract folder entry name data block stream "
         "check value table index header footer record field").split()


def text(rng, size):
    words = []
    length = 0
    while length < size:
        word = rng.choice(WORDS)
        words.append(word)
        length += len(word) + 1
    return (" ".join(words)[:size]).encode()


def main(root, scale=1.0):
    rng = random.Random(313)
    for i in range(round(4000 * scale)):
        path = os.path.join(root, "small", "d%02d" % (i % 40), "f%04d.txt" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text(rng, rng.randint(200, 8000)))
    for i in range(max(2, round(40 * scale))):
        path = os.path.join(root, "mixed", "m%02d.%s" % (i, "bin" if i % 2 else "txt"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        size = 1_000_000
        with open(path, "wb") as f:
            f.write(rng.randbytes(size) if i % 2 else text(rng, size))
    os.makedirs(os.path.join(root, "large"), exist_ok=True)
    for name, make in [("random.bin", lambda n: rng.randbytes(n)),
                       ("text.log", lambda n: text(rng, n)),
                       ("sparse.img", lambda n: bytes(n))]:
        with open(os.path.join(root, "large", name), "wb") as f:
            for _ in range(max(1, round(45 * scale))):
                f.write(make(1_000_000))


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 1.0)
