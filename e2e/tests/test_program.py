#!/usr/bin/env python3
"""Drives the automation test program through its channel with the python controller.

    test_program.py --program PATH --automation 1|0 [GROUP ...]

GROUP is one of Launch (with the release-build check), Framing, Dispatch, Peers (all when none is given).
"""

import argparse
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from controller import MAGIC, Controller, frame  # noqa: E402

PROGRAM = None
AUTOMATION = True
MAXIMUM_FRAME_SIZE = 1024 * 1024
NOBODY = 65534


class Program:
    """The test program, its standard output and error kept in files."""

    def __init__(self, *arguments):
        self.folder = tempfile.TemporaryDirectory()
        self.out_path = os.path.join(self.folder.name, "out")
        self.err_path = os.path.join(self.folder.name, "err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([PROGRAM, *arguments], stdout=out, stderr=err, stdin=subprocess.DEVNULL)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.folder.cleanup()

    def output(self) -> str:
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def errors(self) -> str:
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def started_port(self, timeout: float = 20.0):
        """The test centre's port as the program prints it once started."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.output().splitlines():
                if line.startswith("port "):
                    return int(line.split()[1])
            if self.process.poll() is not None:
                break
            time.sleep(0.02)
        raise AssertionError(f"the program did not start: {self.output()} {self.errors()}")

    def exit_code(self, timeout: float):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def keeps_running(self, seconds: float = 1.0) -> bool:
        return self.exit_code(seconds) is None


class ProgramTest(unittest.TestCase):
    def setUp(self):
        if not AUTOMATION:
            self.skipTest("the automation channel is not built in")
        self.controller = Controller()
        self.addCleanup(self.controller.close)

    def start(self, *options) -> Program:
        """Starts the program pointed at this test's controller and accepts its connection."""
        program = self.launch(f"--e2e-test-port={self.controller.port}", *options)
        self.assertTrue(self.controller.accept(), "the program did not connect")
        return program

    def launch(self, *arguments) -> Program:
        program = Program(*arguments)
        self.addCleanup(program.stop)
        return program

    def assertAnswer(self, message, uuid, success=True):
        self.assertIsNotNone(message, "no answer")
        self.assertEqual(message["type"], "response")
        self.assertEqual(message["uuid"], uuid)
        self.assertEqual(message["success"], success)


class Launch(ProgramTest):
    def test_quit_is_answered_then_the_program_exits_normally(self):
        program = self.start()
        # Sent undashed in upper case, answered in the dashed lower-case form.
        self.controller.send_command("quit", uuid="5D1C9A3E2B7F4C109E8A0F6B2D4C8A11")
        answers = self.controller.read_messages()
        self.assertEqual(len(answers), 1)
        self.assertAnswer(answers[0], "5d1c9a3e-2b7f-4c10-9e8a-0f6b2d4c8a11")
        self.assertNotIn("error", answers[0])
        self.assertEqual(program.exit_code(20), 0)
        self.assertIn("shut down", program.output())

    def test_with_quit_disabled_quit_is_answered_and_the_program_keeps_running(self):
        program = self.start("--quit-disabled")
        uuid = self.controller.send_command("quit")
        self.assertAnswer(self.controller.read_message(), uuid)
        self.assertTrue(program.keeps_running())
        # Still answering.
        uuid = self.controller.send_command("quit")
        self.assertAnswer(self.controller.read_message(), uuid)

    def test_launch_arguments(self):
        port = self.controller.port
        cases = [
            ("no option", [], False),
            ("option inside a deep link", [f"veltraneaudio://x?--e2e-test-port={port}"], False),
            ("port with letters", ["--e2e-test-port=12ab"], False),
            ("option after one out of range", ["--e2e-test-port=70000", f"--e2e-test-port={port}"], True),
        ]
        for name, arguments, connects in cases:
            with self.subTest(name):
                program = self.launch(*arguments)
                self.assertEqual(program.started_port(), port if connects else 0)
                self.assertEqual(self.controller.accept(1.5), connects)
                program.stop()
                self.controller.close_peer()


class ReleaseBuild(unittest.TestCase):
    def test_the_launch_option_does_nothing(self):
        if AUTOMATION:
            self.skipTest("the automation channel is built in")
        with Controller() as controller:
            program = Program(f"--e2e-test-port={controller.port}")
            try:
                self.assertEqual(program.started_port(), 0)
                self.assertFalse(controller.connection_arrives(2.0))
            finally:
                program.stop()


class Framing(ProgramTest):
    def command_frame(self, uuid):
        return frame(('{"type": "no-such-command", "uuid": "%s", "args": {}}' % uuid).encode())

    def test_frames_that_keep_the_connection(self):
        program = self.start()
        controller = self.controller
        uuids = ["00000000-0000-0000-0000-00000000000%d" % i for i in range(1, 5)]

        with self.subTest("empty payload: no answer"):
            controller.send_frame(b"")
            self.assertEqual(controller.read_messages(), [])

        with self.subTest("two frames in one write: two answers"):
            controller.send_raw(self.command_frame(uuids[0]) + self.command_frame(uuids[1]))
            self.assertEqual([m["uuid"] for m in controller.read_messages()], uuids[:2])

        with self.subTest("one frame in three writes: one answer"):
            data = self.command_frame(uuids[2])
            for part in (data[:3], data[3:20], data[20:]):
                controller.send_raw(part)
                time.sleep(0.1)
            self.assertEqual([m["uuid"] for m in controller.read_messages()], uuids[2:3])

        with self.subTest("a megabyte of nesting: no answer, no harm"):
            controller.send_frame(b"[" * MAXIMUM_FRAME_SIZE)
            controller.send_raw(self.command_frame(uuids[3]))
            self.assertEqual([m["uuid"] for m in controller.read_messages()], uuids[3:4])
        self.assertTrue(program.keeps_running(0.1))

    def test_frames_that_close_the_connection(self):
        cases = [
            ("big-endian magic", struct.pack(">II", MAGIC, 2) + b"{}"),
            ("length above the bound", struct.pack("<II", MAGIC, MAXIMUM_FRAME_SIZE + 1) + b"{}"),
        ]
        for name, data in cases:
            with self.subTest(name):
                program = self.start()
                self.controller.send_raw(data)
                self.assertTrue(self.controller.sees_close())
                self.assertTrue(program.keeps_running(0.5))
                program.stop()

    def test_a_header_cut_short_by_the_controller_leaves_the_program_running(self):
        program = self.start()
        self.controller.send_raw(self.command_frame("0" * 32)[:5])
        self.controller.close_peer()
        self.assertTrue(program.keeps_running())


class Dispatch(ProgramTest):
    def test_an_unknown_command_gets_exactly_one_failure(self):
        self.start()
        uuid = self.controller.send_command("no-such-command", {"component-id": "/LoginView"})
        answers = self.controller.read_messages()
        self.assertEqual(len(answers), 1)
        self.assertAnswer(answers[0], uuid, success=False)
        self.assertEqual(answers[0]["error"], "Unhandled message")
        self.assertNotIn("data", answers[0])

    def test_a_handler_added_after_the_default_one_answers_first(self):
        program = self.start("--answer-quit")
        uuid = self.controller.send_command("quit")
        answers = self.controller.read_messages()
        self.assertEqual(len(answers), 2)
        for answer in answers:
            self.assertAnswer(answer, uuid)
        self.assertEqual(answers[0].get("data"), {"handler": "program"})
        self.assertNotIn("data", answers[1])
        self.assertEqual(program.exit_code(20), 0)

    def test_verbose_logs_two_lines_per_command_and_per_answer(self):
        program = self.start("--verbose", "--quit-disabled")
        self.controller.send_command("no-such-command")
        self.controller.send_command("quit")
        self.assertEqual(len(self.controller.read_messages()), 2)
        log = program.errors()
        self.assertEqual(log.count("Received command: "), 2)
        self.assertIn("Type: no-such-command", log)
        self.assertIn("Type: quit", log)
        # Only the answered command's response is logged, not "Unhandled message".
        self.assertEqual(log.count("Sending response: "), 1)
        self.assertEqual(log.count("Success: "), 1)
        self.assertNotIn("Unhandled", log)

    def test_the_controller_leaving_while_the_program_writes_does_not_end_it(self):
        program = self.start("--quit-disabled")
        self.controller.send_command("big-answer", {"bytes": 64 * 1024 * 1024})
        # Once the answer's first bytes are here, the program is writing; leaving with unread data resets the
        # connection under that write, and a further write fails.
        self.controller.peer.settimeout(20)
        self.assertEqual(len(self.controller.peer.recv(8, socket.MSG_WAITALL)), 8)
        self.controller.close_peer()
        self.assertTrue(program.keeps_running(2.0), program.errors())


class Peers(ProgramTest):
    def test_a_controller_of_another_user_is_dropped_unanswered(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: the controller runs as another user")
        port_read, port_write = os.pipe()
        result_read, result_write = os.pipe()
        child = os.fork()
        if child == 0:  # the controller, as nobody
            status = 1
            try:
                os.close(port_read)
                os.close(result_read)
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
                with Controller() as controller:
                    os.write(port_write, str(controller.port).encode())
                    os.close(port_write)
                    verdict = "no connection"
                    if controller.accept(20):
                        controller.send_command("quit")
                        if controller.sees_close(5):
                            verdict = "closed"
                        else:
                            verdict = "kept open"
                    os.write(result_write, verdict.encode())
                    status = 0
            finally:
                os._exit(status)
        os.close(port_write)
        os.close(result_write)
        try:
            port = int(os.read(port_read, 16).decode())
            program = self.launch(f"--e2e-test-port={port}")
            verdict = os.read(result_read, 64).decode()
            self.assertEqual(verdict, "closed")
            # The quit was never read.
            self.assertTrue(program.keeps_running())
        finally:
            os.close(port_read)
            os.close(result_read)
            try:
                os.kill(child, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(child, 0)


def main():
    global PROGRAM, AUTOMATION
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--automation", default="1")
    parser.add_argument("groups", nargs="*")
    options = parser.parse_args()
    PROGRAM = options.program
    AUTOMATION = options.automation not in ("0", "OFF", "off", "")
    groups = options.groups or ["Launch", "Framing", "Dispatch", "Peers"]
    classes = {"Launch": [Launch, ReleaseBuild], "Framing": [Framing], "Dispatch": [Dispatch], "Peers": [Peers]}
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for g in groups for c in classes[g])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
