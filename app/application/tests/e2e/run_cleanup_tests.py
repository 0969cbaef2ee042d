#!/usr/bin/env python3
"""The end-to-end runner's closing check: what a run leaves behind fails it. Real processes, a real socket file
and the run's real folder; no display needed."""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_runs  # noqa: E402


def read(path):
    with open(path) as f:
        return f.read()


class RunCleanupTests(unittest.TestCase):
    def setUp(self):
        self.artifacts = tempfile.mkdtemp(prefix="va-e2e-artifacts-")
        self.runs = []
        self.escaped = []
        self.run = self.new_run()

    def tearDown(self):
        for pid in self.escaped:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        subprocess.run(["rm", "-rf", self.artifacts] + [run.root for run in self.runs])

    def new_run(self):
        run = e2e_runs.Run("cleanup", "/bin/true", "/bin/true", self.artifacts)
        run.leftover_grace = 2
        self.runs.append(run)
        return run

    def start_escaping(self, script):
        """Runs the script in the run's world and returns the pid it prints: a process that outlives its
        starter, out of the reach of the process-group kill."""
        pid_file = self.run.path("escaped.pid")
        starter = self.run.spawn(["sh", "-c", script + ' echo $! > "%s"' % pid_file], "starter")
        starter.wait(timeout=30)
        pid = int(e2e_runs.wait_until("the pid", lambda: os.path.exists(pid_file) and read(pid_file).strip()))
        self.escaped.append(pid)
        return pid

    def test_a_clean_run_passes_and_its_folder_goes(self):
        self.run.spawn(["sleep", "300"], "sleeper")  # stopped by close: not a leftover
        self.run.close()
        self.assertFalse(os.path.exists(self.run.root))

    def test_a_process_that_escaped_fails_the_run_and_is_ended(self):
        cases = [
            ("a new session, the run's environment", "setsid sleep 300 </dev/null >/dev/null 2>&1 &"),
            ("its own process group, a cleared environment", "set -m; env -i sleep 300 </dev/null >/dev/null 2>&1 &"),
        ]
        for what, script in cases:
            with self.subTest(what):
                self.run = self.new_run()
                pid = self.start_escaping(script)
                with self.assertRaises(e2e_runs.Failure) as raised:
                    self.run.close()
                self.assertIn("processes still running: %d (sleep 300)" % pid, str(raised.exception))
                e2e_runs.wait_until("the leftover ended", lambda: not self.alive(pid), timeout=10)
                self.assertFalse(os.path.exists(self.run.root))

    def test_a_helper_socket_left_fails_the_run(self):
        path = self.run.path("helper-run", "QuarrowHelper.sock")
        os.makedirs(os.path.dirname(path))
        with socket.socket(socket.AF_UNIX) as listener:
            listener.bind(path)  # the file stays after the socket is closed, as after a helper that was killed
        self.run.helper_sockets.append(path)
        with self.assertRaises(e2e_runs.Failure) as raised:
            self.run.close()
        self.assertIn("the helper's socket " + path, str(raised.exception))

    def test_a_folder_that_could_not_be_removed_fails_the_run(self):
        removed = []
        original = e2e_runs.shutil.rmtree
        e2e_runs.shutil.rmtree = lambda path, **_: removed.append(path)
        try:
            with self.assertRaises(e2e_runs.Failure) as raised:
                self.run.close()
        finally:
            e2e_runs.shutil.rmtree = original
        self.assertEqual(removed, [self.run.root])
        self.assertIn("the run's folder " + self.run.root, str(raised.exception))

    @staticmethod
    def alive(pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False


if __name__ == "__main__":
    unittest.main()
