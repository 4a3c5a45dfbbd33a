"""The Wine prefix that all Windows tests of a run share.

  wine_prefix.py setup     makes it fresh and starts its server and services
  wine_prefix.py cleanup   stops them and removes it

Starting Wine in a new prefix takes seconds; a server that stays up between
the tests lets each run of a program take a fraction of one.
"""

import os
import shutil
import subprocess
import sys

from wine_run import WINEPREFIX, wine_environment

# Seconds the server stays up after the last program ended, so that a run
# that was broken off leaves nothing behind for long.
SERVER_LINGER = 300


def run_quietly(*command):
    subprocess.run(command, env=wine_environment(), check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def setup():
    shutil.rmtree(WINEPREFIX, ignore_errors=True)
    os.makedirs(WINEPREFIX)
    run_quietly("wineserver", "-p%d" % SERVER_LINGER)
    run_quietly("wineboot", "-i")


def cleanup():
    run_quietly("wineserver", "-k")
    shutil.rmtree(WINEPREFIX, ignore_errors=True)


if __name__ == "__main__":
    {"setup": setup, "cleanup": cleanup}[sys.argv[1]]()
