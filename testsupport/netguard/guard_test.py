"""The network guard refuses and records lookups and connections off loopback, and lets loopback through."""
import os
import socket
import subprocess
import sys
import tempfile

CHILD = r'''
import errno, socket, sys
results = []
try:
    socket.getaddrinfo("store.example.com", 443)
    results.append("lookup passed")
except socket.gaierror:
    results.append("lookup refused")
s = socket.socket()
try:
    s.connect(("192.0.2.1", 9))   # a documentation address: never routed
    results.append("connect passed")
except OSError as e:
    results.append("connect refused" if e.errno == errno.ENETUNREACH else "connect failed %d" % e.errno)
s.close()
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
socket.getaddrinfo("localhost", 80)
c = socket.create_connection(("localhost", listener.getsockname()[1]))
c.close()
listener.close()
results.append("loopback passed")
print(" / ".join(results))
'''


def main():
    library = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "guard.log")
        env = dict(os.environ, LD_PRELOAD=library, VA_NET_GUARD_LOG=log)
        child = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True, text=True, timeout=60)
        failures = []
        if child.stdout.strip() != "lookup refused / connect refused / loopback passed":
            failures.append("child: %r, stderr %r" % (child.stdout, child.stderr))
        records = open(log).read().splitlines() if os.path.exists(log) else []
        if len(records) != 2 or "looked up store.example.com" not in records[0] \
                or "connected to 192.0.2.1" not in records[1]:
            failures.append("records: %r" % records)
        if failures:
            print("\n".join(failures))
            return 1
    print("guard refused and recorded both, and let loopback through")
    return 0


if __name__ == "__main__":
    sys.exit(main())
