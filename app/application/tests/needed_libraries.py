#!/usr/bin/env python3
"""The program records libcurl, libarchive and libsystemd in its own needed list, so a machine without one of
them refuses the program at start instead of failing at the first download, archive or system-bus call
(--as-needed drops a library the program does not call directly).

    needed_libraries.py PROGRAM
"""
import re
import subprocess
import sys

LINKED_DIRECTLY = ("libcurl.so", "libarchive.so", "libsystemd.so")


def main():
    dynamic = subprocess.run(["readelf", "-d", sys.argv[1]], check=True, capture_output=True, text=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    if not needed:
        print("no needed libraries read from %s" % sys.argv[1])
        return 1
    missing = [prefix for prefix in LINKED_DIRECTLY if not any(name.startswith(prefix) for name in needed)]
    if missing:
        print("not in the program's needed list: %s (needed: %s)" % (", ".join(missing), ", ".join(needed)))
        return 1
    print("needed at start: %s" % ", ".join(needed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
