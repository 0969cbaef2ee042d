#!/usr/bin/env python3
"""The program's start maps only the libraries it needs at once: the curl transport's, the archives' and the
system bus's libraries are loaded at their first call, so none of them may be in the program's needed list (a
function of theirs called but missing from the lazy lists in app/application/CMakeLists.txt puts it back).

    needed_libraries.py PROGRAM
"""
import re
import subprocess
import sys

LOADED_AT_FIRST_CALL = ("libcurl.so", "libarchive.so", "libsystemd.so")


def main():
    dynamic = subprocess.run(["readelf", "-d", sys.argv[1]], check=True, capture_output=True, text=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    if not needed:
        print("no needed libraries read from %s" % sys.argv[1])
        return 1
    early = [name for name in needed if name.startswith(LOADED_AT_FIRST_CALL)]
    if early:
        print("loaded at start although loaded at first call: %s" % ", ".join(early))
        return 1
    print("needed at start: %s" % ", ".join(needed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
