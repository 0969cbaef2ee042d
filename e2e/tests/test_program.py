#!/usr/bin/env python3
"""Drives the automation test program through its channel with the python controller.

    test_program.py --program PATH --automation 1|0 [GROUP ...]

GROUP is one of Launch (with the release-build check), Framing, Dispatch, Peers, Commands, HelperWindow (all when
none is given). HelperWindow needs the fixed port of the helper window and skips when another process holds it.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from controller import MAGIC, Closed, Controller, frame  # noqa: E402

PROGRAM = None
AUTOMATION = True
MAXIMUM_FRAME_SIZE = 1024 * 1024
NOBODY = 65534
# How long a start may take at the most before the run gives up on the program (ctest ends a group at 180 s).
STARTUP_BOUND = 120.0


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

    def started_port(self, timeout: float = STARTUP_BOUND):
        """The test centre's port as the program prints it once started. Waits for that line or the program's end:
        a start on a loaded machine can take many seconds (the bound only keeps a hung program from holding the
        run until ctest's own time-out)."""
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

    def display(self) -> str:
        """The program's X display."""
        self.started_port()
        return next(line.split()[1] for line in self.output().splitlines() if line.startswith("display "))

    def helper_outputs(self):
        """Every text the helper window's output box has shown, in order."""
        return [json.loads(line[len("helper-output "):]) for line in self.output().splitlines()
                if line.startswith("helper-output ")]


class ProgramTest(unittest.TestCase):
    def setUp(self):
        if not AUTOMATION:
            self.skipTest("the automation channel is not built in")
        self.controller = Controller()
        self.addCleanup(self.controller.close)

    def start(self, *options) -> Program:
        """Starts the program pointed at this test's controller and accepts its connection."""
        program = self.launch(f"--e2e-test-port={self.controller.port}", *options)
        self.assertTrue(self.connects(program), "the program did not connect")
        return program

    def connects(self, program: "Program", timeout: float = STARTUP_BOUND) -> bool:
        """Accepts the program's connection: waits for it or for the program's end, not for a fixed time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.controller.connection_arrives(0.1):
                return self.controller.accept(0)
            if program.process.poll() is not None:
                return self.controller.accept(0.1)
        return False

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
                if connects:
                    self.assertTrue(self.connects(program))
                else:
                    self.assertFalse(self.controller.accept(1.5))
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
        # Building 64 MiB can take long on a loaded machine: wait for the bytes or for the program's end.
        self.controller.peer.settimeout(0.2)
        received = b""
        deadline = time.monotonic() + STARTUP_BOUND
        while len(received) < 8 and time.monotonic() < deadline and program.process.poll() is None:
            try:
                chunk = self.controller.peer.recv(8 - len(received))
            except socket.timeout:
                continue
            if not chunk:
                break  # closed by the program
            received += chunk
        self.assertEqual(len(received), 8, program.errors())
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


def png_size(data: bytes):
    """The width and height of a PNG image, after checking its chunks and inflating its rows."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    position, pixels, header = 8, b"", None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        (crc,) = struct.unpack(">I", data[position + 8 + length:position + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad chunk")
        if kind == b"IHDR":
            header = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            pixels += body
        elif kind == b"IEND":
            break
        position += 12 + length
    width, height, depth, colour = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    if len(zlib.decompress(pixels)) != height * (1 + width * channels * depth // 8):
        raise ValueError("rows missing")
    return width, height


SECRET = "S3cret-Pa55"  # the test program's password editor holds it


class CommandTest(ProgramTest):
    """Starts the test program (quitting disabled) for each test; commands go one at a time."""

    options = ("--quit-disabled",)

    def setUp(self):
        super().setUp()
        self.program = self.start(*self.options)
        self.wait_for_focus()

    def exchange(self, command_type, args=None):
        """The command's uuid and every message that came until its answers were in."""
        uuid = self.controller.send_command(command_type, args)
        messages = []
        while (message := self.controller.read_message(10)) is not None:
            messages.append(message)
            if message.get("uuid") == uuid:
                break
        messages += self.controller.read_messages(0.05)
        return uuid, messages

    def ask(self, command_type, args=None):
        """The command's one answer."""
        uuid, messages = self.exchange(command_type, args)
        answers = [m for m in messages if m["type"] == "response"]
        self.assertEqual(len(answers), 1, messages)
        self.assertEqual(answers[0]["uuid"], uuid)
        return answers[0]

    def data(self, command_type, args=None):
        """The data of the command's answer, which must be a success."""
        answer = self.ask(command_type, args)
        self.assertTrue(answer["success"], answer)
        return answer.get("data", {})

    def program_log(self):
        return self.data("program-log")["log"]

    def assertAnswers(self, cases):
        """Each case is (command, args, error text or the expected data of a success)."""
        for command_type, args, expected in cases:
            with self.subTest(command=command_type, args=args):
                answer = self.ask(command_type, args)
                if isinstance(expected, str):
                    self.assertFalse(answer["success"], answer)
                    self.assertEqual(answer["error"], expected)
                    self.assertNotIn("data", answer)
                else:
                    self.assertTrue(answer["success"], answer)
                    self.assertEqual(answer.get("data", {}), expected)

    def assertFocusMovesTo(self, component_id, click=False, again=None):
        """The window system may hand the keyboard focus over a moment after the command that asked for it, or
        hand it back to the window a moment later (with `click`, the component is clicked again each second;
        `again` is called instead when given, to repeat the command). Without a window manager it may also take the
        focus from the program's windows altogether; then nothing in the program holds it and the check cannot
        be made, which skips the test with that reason. Focus on any other component fails."""
        deadline = time.monotonic() + 10
        next_click = time.monotonic() + 1
        while True:
            focused = self.data("get-focus-component").get("component-id")
            if focused == component_id:
                return
            if time.monotonic() > deadline:
                if focused == "":
                    self.skipTest("the window system took the keyboard focus from the program's windows")
                self.fail(component_id + " never got the focus; " + repr(focused) + " holds it")
            if (click or again) and time.monotonic() > next_click:
                if again:
                    again()
                else:
                    self.assertTrue(self.ask("click-component", {"component-id": component_id})["success"])
                next_click = time.monotonic() + 1
            time.sleep(0.05)

    def wait_for_focus(self):
        """Until the program's main view has settled with the keyboard focus, so that the window system's late
        focus changes do not undo what a test focuses."""
        deadline = time.monotonic() + 10
        while "focus settled" not in self.program.output():
            self.assertLess(time.monotonic(), deadline, "the main view never got the focus")
            time.sleep(0.05)
        self.assertEqual(self.data("get-focus-component"), {"component-id": "main"})


class Commands(CommandTest):
    def test_click_component(self):
        self.wait_for_focus()
        with self.subTest("a toggle with onClick: flipped quietly, onClick before the answer"):
            uuid, messages = self.exchange("click-component", {"component-id": "toggle"})
            self.assertEqual([(m["type"], m.get("name")) for m in messages], [("event", "toggle-clicked"), ("response", None)])
            self.assertTrue(messages[1]["success"])
            self.assertEqual(self.program_log(), ["toggle onClick on"])  # no click notification from the flip
            self.assertEqual(self.data("get-component-toggled", {"component-id": "toggle"}), {"exists": True, "toggled": True})

        # The synthetic event sits at the middle of the slider in its parent's coordinates: (20 + 100, 140 + 15).
        # A double-click sets the slider's double-click value (8); a mouse-down sets the value under the point.
        for clicks, expected, value in [(2, "slider mouseDoubleClick 120,155 clicks 2", 8), (1, "slider mouseDown 120,155 clicks 1", None),
                                        (None, "slider mouseDown 120,155 clicks 1", None)]:
            with self.subTest("slider", clicks=clicks):
                self.assertTrue(self.ask("set-slider-value", {"component-id": "slider", "value": 1})["success"])
                args = {"component-id": "slider"} if clicks is None else {"component-id": "slider", "num-clicks": clicks}
                self.assertTrue(self.ask("click-component", args)["success"])
                self.assertEqual(self.program_log(), [expected])
                slider_value = self.data("get-slider-value", {"component-id": "slider"})["value"]
                if value is not None:
                    self.assertEqual(slider_value, value)
                else:
                    self.assertNotIn(slider_value, (1, 8))

        with self.subTest("a button without onClick is clicked later"):
            self.assertTrue(self.ask("click-component", {"component-id": "plainButton"})["success"])
            time.sleep(0.2)
            self.assertEqual(self.program_log(), ["plainButton buttonClicked"])

        with self.subTest("an own clickable component"):
            self.assertTrue(self.ask("click-component", {"component-id": "clickable", "num-clicks": 2})["success"])
            self.assertTrue(self.ask("click-component", {"component-id": "clickable"})["success"])
            self.assertEqual(self.program_log(), ["clickable doubleClick", "clickable click"])

        with self.subTest("a text editor takes the focus"):
            self.assertTrue(self.ask("click-component", {"component-id": "editor"})["success"])
            self.assertFocusMovesTo("editor", click=True)

        self.assertAnswers([
            ("click-component", {"component-id": "blank"}, "Component not clickable: blank"),
            ("click-component", {"component-id": "nothing"}, "Component not found: nothing"),
            ("click-component", {}, "Missing component-id"),
        ])

    def test_labels_and_editors(self):
        self.wait_for_focus()
        def type_in_label():
            self.assertTrue(self.ask("type-in-label", {"component-id": "label", "type-string": "typed"})["success"])
            self.assertEqual(self.data("get-component-text", {"component-id": "label"}), {"text": "typed"})
        type_in_label()
        self.assertFocusMovesTo("label", again=type_in_label)

        # With the label's editor open and holding other text, the label's own text is read.
        self.assertTrue(self.ask("click-component", {"component-id": "label"})["success"])
        self.assertTrue(self.ask("set-text-editor-text", {"component-id": "label/*", "value": "unsaved"})["success"])
        self.assertEqual(self.data("get-component-text", {"component-id": "label/*"}), {"text": "unsaved"})
        self.assertEqual(self.data("get-component-text", {"component-id": "label"}), {"text": "typed"})

        self.assertTrue(self.ask("set-text-editor-text", {"component-id": "editor", "value": "new text"})["success"])
        self.assertAnswers([
            ("get-component-text", {"component-id": "editor"}, {"text": "new text"}),
            ("get-component-text", {"component-id": "toggle"}, {"text": "Toggle"}),
            ("get-component-text", {"component-id": "blank"}, "Component doesn't have text"),
            ("get-component-text", {"component-id": "nothing", "allow-hidden": True}, "No matching component"),
            ("type-in-label", {"component-id": "fixedLabel"}, "Component was not a clickable Label: fixedLabel"),
            ("type-in-label", {"component-id": "nothing"}, "Component not found: nothing"),
            ("set-text-editor-text", {"component-id": "editor"}, "Missing value"),
            ("set-text-editor-text", {"component-id": "fixedLabel", "value": "x"}, "fixedLabel is not a juce::TextEditor"),
            ("set-text-editor-text", {"component-id": "nothing", "value": "x"}, "nothing not found"),
            ("get-component-visibility", {"component-id": "nothing"}, {"exists": False, "showing": False}),
            ("get-component-visibility", {"component-id": "fixedLabel"}, {"exists": True, "showing": True}),
            ("get-component-enablement", {"component-id": "disabled"}, {"exists": True, "enabled": False}),
            ("get-component-toggled", {"component-id": "fixedLabel"}, {"exists": True, "toggled": False}),
            ("get-child-count", {"component-id": "panel"}, {"count": 1}),
            ("get-child-count", {"component-id": "nothing"}, "No matching component"),
            ("get-component-count", {"component-id": "pad", "root-id": "panel"}, {"count": 1}),
            ("get-component-count", {"component-id": "secondButton", "window-id": "second"}, {"count": 1}),
            ("get-component-count", {"component-id": "pad", "root-id": "nothing"}, "Couldn't find specified root component"),
        ])

    def test_key_press(self):
        self.assertAnswers([
            # Only the component is used; the window id that matches nothing is not looked at.
            ("key-press", {"key-code": "q", "focus-component": "keyTarget", "window-id": "nothing"}, {}),
            ("key-press", {"key-code": "r", "modifiers": "command"}, {}),
            ("key-press", {"key-code": "q", "window-id": "nothing"}, "Couldn't find window"),
            ("key-press", {"key-code": "q", "focus-component": "nothing"}, "Component not found for key press: nothing"),
            ("key-press", {"modifiers": "shift"}, "Missing key-code"),
        ])
        # The window's key went to the focused main view.
        self.assertEqual(self.program_log(), ["keyTarget Q", "main ctrl + R"])

    def test_screenshot(self):
        # The program makes its second window (200 x 100) first, so it is the first top-level window.
        cases = [({}, (200, 100)), ({"window-id": "main*"}, (600, 400)), ({"component-id": "slider"}, (200, 30))]
        for args, size in cases:
            with self.subTest(args=args):
                image = base64.b64decode(self.data("get-screenshot", args)["image"], validate=True)
                self.assertEqual(png_size(image), size)
        self.assertAnswers([
            ("get-screenshot", {"component-id": "nothing"}, "Component not found: nothing"),
            ("get-screenshot", {"window-id": "nothing"}, "Component not found: "),
        ])

    def test_combo_boxes_and_sliders(self):
        self.assertAnswers([
            ("combo-selected-text", {"component-id": "combo", "selected": "Blue"}, "Invalid value for selected - Blue"),
            ("combo-selected-text", {"component-id": "nothing", "selected": "3"}, "Invalid value for selected - 3"),
            ("combo-selected-id", {"component-id": "nothing", "selected": -1}, "Invalid value for selected - -1"),
            ("combo-selected-id", {"component-id": "nothing", "selected": 3}, "No matching component"),
            ("combo-selected-id", {"component-id": "slider", "selected": 3}, "Component was not a ComboBox: slider"),
            ("get-combo-items", {"component-id": "combo"}, {"items": ["Red", "Green", "Blue"]}),
            ("get-combo-items", {"component-id": "slider"}, "Component was not a ComboBox: slider"),
            ("get-combo-box-num-items", {"component-id": "combo"}, {"value": 3}),
            ("get-combo-box-selected-item-index", {"component-id": "combo"}, {"value": 1}),
            ("get-combo-box-num-items", {"component-id": "slider"}, "Component is not a N4juce8ComboBoxE: slider"),
            ("get-combo-box-num-items", {}, "Missing component-id"),
            ("get-combo-box-num-items", {"component-id": "nothing"}, "Component not found: nothing"),
            ("set-combo-box-selected-item-index", {"component-id": "combo", "value": -1}, "ComboBox value out of range: -1"),
            ("set-combo-box-selected-item-index", {"component-id": "combo", "value": 4}, "ComboBox value out of range: 4"),
            ("set-combo-box-selected-item-index", {"component-id": "combo", "value": 0}, {}),
            ("get-combo-box-selected-item-index", {"component-id": "combo"}, {"value": 0}),
            # One past the last item is taken and clears the selection.
            ("set-combo-box-selected-item-index", {"component-id": "combo", "value": 3}, {}),
            ("get-combo-box-selected-item-index", {"component-id": "combo"}, {"value": -1}),
            ("set-slider-value", {"component-id": "slider", "value": 10}, {}),
            ("get-slider-value", {"component-id": "slider"}, {"value": 10}),
            ("set-slider-value", {"component-id": "slider", "value": 10.5}, "Slider value out of range: 10.5"),
            ("set-slider-value", {"component-id": "slider", "value": -0.5}, "Slider value out of range: -0.5"),
            ("set-slider-value", {"component-id": "slider", "value": 0}, {}),
            ("set-slider-value", {"component-id": "combo", "value": 1}, "Component is not a N4juce6SliderE: combo"),
        ])
        # The id selection notifies later; the answer counts the combo box's child components.
        answer = self.data("combo-selected-id", {"component-id": "combo", "selected": 3})
        self.assertEqual(set(answer), {"count"})
        self.assertEqual(self.data("get-combo-box-selected-item-index", {"component-id": "combo"}), {"value": 2})

    def test_mouse_events(self):
        self.assertAnswers([
            ("mouse-down-on-parent", {"component-id": "pad"}, {}),
            ("mouse-up-on-parent", {"component-id": "pad"}, {}),
            ("mouse-over", {"component-id": "slider"}, {}),
            ("mouse-exit", {"component-id": "slider"}, {}),
            ("mouse-down-on-parent", {"component-id": "nothing"}, "Component not found: nothing"),
            ("mouse-over", {"component-id": "blank"}, "Component has no hover interaction: blank"),
            ("mouse-exit", {"component-id": "blank"}, "Not Handled: blank"),
        ])
        # The pad's middle in the panel: (10 + 20, 6 + 10).
        self.assertEqual(self.program_log(), ["panel mouseDown 30,16 clicks 1", "panel mouseUp 30,16 clicks 1",
                                              "slider mouseEnter 120,155 clicks 0", "slider mouseExit 120,155 clicks 0"])

    def test_application_commands_and_accessibility(self):
        self.assertAnswers([
            ("invoke-menu", {"title": "Logout"}, {}),
            ("invoke-menu", {"title": "Refresh"}, {}),
            ("invoke-menu", {"title": "logout"}, "Not handled"),
            ("invoke-menu", {"title": ""}, "Missing menu title"),
            ("grab-focus", {"window-id": "nothing"}, {}),
        ])
        self.assertEqual(self.program_log(), ["command 1", "command 2"])

        children = self.data("get-accessibility-children", {"component-id": "second"})["children"]
        self.assertIn("secondButton", children)
        state = self.data("get-accessibility-state", {"component-id": "editor"})
        self.assertEqual((state["display"], state["accessible"], state["handler"]), ("plain text", True, True))
        self.assertAnswers([
            ("get-accessibility-children", {"component-id": "nothing"}, "nothing not found"),
            ("get-accessibility-state", {}, "Missing component-id"),
            ("get-accessibility-parent", {"component-id": "nothing"}, "nothing not found"),
        ])

    def test_clicking_the_password_editor_focuses_it(self):
        self.wait_for_focus()
        self.assertTrue(self.ask("click-component", {"component-id": "password"})["success"])
        self.assertFocusMovesTo("password", click=True)

    def test_a_password_editors_text_is_in_no_answer(self):
        self.wait_for_focus()
        self.assertTrue(self.ask("click-component", {"component-id": "password"})["success"])
        self.assertAnswers([
            ("get-component-text", {"component-id": "password"}, "Component text is protected"),
        ])
        state = self.data("get-accessibility-state", {"component-id": "password"})
        self.assertEqual((state["title"], state["display"]), ("Password", ""))

        # No "value": the editor keeps its secret for every command.
        args = {"component-id": "password", "focus-component": "password", "key-code": "a", "selected": "1",
                "title": "Password", "allow-hidden": True}
        frames = []
        for command_type in COMMANDS:
            with self.subTest(command=command_type):
                self.controller.send_command(command_type, args)
                frame = self.controller.read_frame(10)
                self.assertIsNotNone(frame)
                frames.append(frame)
        frames += [frame for frame in iter(lambda: self.controller.read_frame(0.3), None)]
        self.assertEqual(len(frames), len(COMMANDS))
        for frame in frames:
            self.assertNotIn(SECRET, frame.decode("utf-8"))


# Every command of the default handler.
COMMANDS = [
    "click-component", "type-in-label", "key-press", "get-screenshot", "get-component-visibility",
    "get-component-enablement", "get-component-toggled", "get-component-text", "get-focus-component",
    "get-component-count", "get-child-count", "grab-focus", "quit", "invoke-menu", "set-text-editor-text",
    "get-accessibility-state", "get-accessibility-parent", "get-accessibility-children", "combo-selected-id",
    "combo-selected-text", "get-combo-items", "get-combo-box-selected-item-index", "get-combo-box-num-items",
    "set-combo-box-selected-item-index", "set-slider-value", "get-slider-value", "mouse-down-on-parent",
    "mouse-up-on-parent", "mouse-over", "mouse-exit",
]


class WithoutFinder(CommandTest):
    options = ("--quit-disabled", "--no-finder")

    def test_commands_that_look_components_up_fail_and_the_others_work(self):
        self.assertAnswers([
            ("get-component-text", {"component-id": "editor"}, "No component finder"),
            ("click-component", {"component-id": "toggle"}, "No component finder"),
            ("get-combo-box-num-items", {"component-id": "combo"}, "No component finder"),
            ("key-press", {"key-code": "q", "focus-component": "keyTarget"}, "No component finder"),
            ("get-screenshot", {"component-id": "slider"}, "No component finder"),
            # Arguments are checked first.
            ("click-component", {}, "Missing component-id"),
            ("combo-selected-text", {"component-id": "combo", "selected": "x"}, "Invalid value for selected - x"),
            ("key-press", {"key-code": "q"}, {}),
            ("grab-focus", {}, {}),
            ("invoke-menu", {"title": "Logout"}, {}),
            ("quit", {}, {}),
        ])
        self.assertEqual(png_size(base64.b64decode(self.data("get-screenshot", {"window-id": "second"})["image"])), (200, 100))
        self.assertIn("command 1", self.program_log())
        # Every command answers: nothing is left to "Unhandled message" or lost.
        for command_type in COMMANDS:
            with self.subTest(command=command_type):
                self.ask(command_type, {"component-id": "x", "key-code": "x", "value": "1", "selected": "1", "title": "x"})


HELPER_PORT = 7384


def helper_port_is_free() -> bool:
    """Whether nobody listens on the helper window's port (bound as the window binds it)."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("127.0.0.1", HELPER_PORT))
        return True
    except OSError:
        return False
    finally:
        probe.close()


def listening_addresses(port: int):
    """The local addresses of the sockets listening on the port, as ss prints them."""
    lines = subprocess.run(["ss", "-ltnH", f"sport = :{port}"], capture_output=True, text=True, check=True).stdout
    return [line.split()[3] for line in lines.splitlines() if line.strip()]


def connect_helper_port() -> socket.socket:
    client = socket.create_connection(("127.0.0.1", HELPER_PORT), timeout=5)
    client.settimeout(5)
    return client


def sees_close(client: socket.socket, timeout: float) -> bool:
    """Whether the other end closes the connection within the time (anything sent meanwhile is dropped)."""
    client.settimeout(timeout)
    try:
        while client.recv(65536):
            pass
        return True
    except (socket.timeout, TimeoutError):
        return False
    except ConnectionResetError:
        return True


def read_frame_from(client: socket.socket) -> dict:
    def exactly(count):
        data = b""
        while len(data) < count:
            part = client.recv(count - len(data))
            if not part:
                raise Closed()
            data += part
        return data
    magic, length = struct.unpack("<II", exactly(8))
    if magic != MAGIC:
        raise ValueError("bad magic")
    return json.loads(exactly(length).decode("utf-8"))


class HelperWindow(CommandTest):
    """The helper window opened with the real keyboard (xdotool) on the program's display."""

    def setUp(self):
        if shutil.which("xdotool") is None or shutil.which("ss") is None:
            self.skipTest("xdotool and ss are needed")
        if not helper_port_is_free():
            self.skipTest(f"port {HELPER_PORT} is held by another process: {listening_addresses(HELPER_PORT)}")
        super().setUp()
        self.environment = dict(os.environ, DISPLAY=self.program.display())
        # The first key event after the program starts can be lost on the fresh display: send until one arrives.
        deadline = time.monotonic() + 10
        while True:
            self.xdotool("key", "p")
            time.sleep(0.2)
            if "main P" in self.program_log():
                break
            self.assertLess(time.monotonic(), deadline, "no key reaches the program")
        time.sleep(0.3)
        self.program_log()  # a late one too

    def xdotool(self, *arguments) -> str:
        return subprocess.run(["xdotool", *arguments], env=self.environment, capture_output=True, text=True).stdout.strip()

    def helper_window(self, timeout: float = 5.0) -> str:
        """The helper window's X window id, or "" when none is open within the time."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.xdotool("search", "--name", "^Testing Helper Window$")
            if found or time.monotonic() >= deadline:
                return found.split("\n")[0] if found else ""
            time.sleep(0.05)

    def click_send(self, window: str):
        # The Send button's middle: (368 + 117 / 2, 152 + 26 / 2) in the 500 x 600 window.
        self.xdotool("mousemove", "--window", window, "426", "165", "click", "1")

    def wait_for_output(self, count: int, timeout: float = 5.0):
        deadline = time.monotonic() + timeout
        while len(outputs := self.program.helper_outputs()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return outputs

    def test_open_send_take_over_and_close(self):
        with self.subTest("O without Ctrl goes on to the view"):
            self.xdotool("key", "o")
            time.sleep(0.2)
            self.assertEqual(self.program_log(), ["main O"])
            self.assertEqual(self.helper_window(0.5), "")

        self.xdotool("key", "ctrl+o")
        window = self.helper_window()
        self.assertNotEqual(window, "", "Ctrl+O opened no helper window")
        # The channel moves to the window: this controller's connection is closed.
        self.assertTrue(self.controller.sees_close())
        self.assertEqual(listening_addresses(HELPER_PORT), [f"127.0.0.1:{HELPER_PORT}"])

        with self.subTest("Send: the typed command is answered into the output box"):
            self.click_send(window)
            outputs = self.wait_for_output(1)
            self.assertEqual(len(outputs), 1, self.program.output())
            answer = json.loads(outputs[-1])
            self.assertEqual((answer["type"], answer["success"], answer["data"]), ("response", True, {"text": "Create account"}))

        with self.subTest("a second client takes over; the one before is closed"):
            first = connect_helper_port()
            self.addCleanup(first.close)
            second = connect_helper_port()
            self.addCleanup(second.close)
            self.assertTrue(sees_close(first, 5))
            self.click_send(window)
            command = read_frame_from(second)
            self.assertEqual((command["type"], command["args"]), ("get-component-text", {"component-id": "/LoginView/createAccountButton/label"}))
            self.assertRegex(command["uuid"], "^[0-9a-f]{32}$")
            second.sendall(frame(json.dumps({"type": "response", "note": "from the second client"}).encode()))
            self.assertIn("from the second client", self.wait_for_output(2)[-1])

        with self.subTest("a client of another user is closed at once"):
            if os.geteuid() != 0:
                self.skipTest("needs root: the client runs as another user")
            self.assertEqual(client_as_nobody(), "closed")
            # The window kept its client.
            self.click_send(window)
            self.assertEqual(read_frame_from(second)["type"], "get-component-text")

        # Escape closes the window; the channel goes back to this controller's port and the helper port is free.
        self.xdotool("key", "Escape")
        self.assertTrue(self.controller.accept(), "the channel did not come back")
        self.assertEqual(self.helper_window(0.5), "")
        self.assertEqual(listening_addresses(HELPER_PORT), [])
        self.assertEqual(self.data("get-component-text", {"component-id": "/LoginView/createAccountButton/label"}), {"text": "Create account"})


def client_as_nobody() -> str:
    """Connects to the helper port as the user nobody: "closed" when the window closes it within a second."""
    result_read, result_write = os.pipe()
    child = os.fork()
    if child == 0:
        status = 1
        try:
            os.close(result_read)
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
            client = connect_helper_port()
            os.write(result_write, b"closed" if sees_close(client, 1.0) else b"kept open")
            status = 0
        finally:
            os._exit(status)
    os.close(result_write)
    try:
        return os.read(result_read, 64).decode()
    finally:
        os.close(result_read)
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
    classes = {"Launch": [Launch, ReleaseBuild], "Framing": [Framing], "Dispatch": [Dispatch], "Peers": [Peers],
               "Commands": [Commands, WithoutFinder], "HelperWindow": [HelperWindow]}
    groups = options.groups or list(classes)
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for g in groups for c in classes[g])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
