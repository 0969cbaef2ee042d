"""The controller's end of the automation channel (python3 standard library only).

The application connects to the controller: a Controller listens on an ephemeral loopback port, accepts the
application's connection, sends commands and reads the framed answers. Every frame is an 8-byte header (magic
0x30061990 and payload length, both unsigned 32-bit little-endian) and a UTF-8 JSON payload.

    controller = Controller()
    program = subprocess.Popen([..., f"--e2e-test-port={controller.port}"])
    controller.accept()
    uuid = controller.send_command("get-component-text", {"component-id": "/LoginView/createAccountButton"})
    answer = controller.read_message()   # {"type": "response", "uuid": ..., "success": ..., ...}
"""

import json
import select
import socket
import struct
import time
import uuid as uuidlib

MAGIC = 0x30061990


def frame(payload: bytes) -> bytes:
    """The bytes of one frame carrying the payload."""
    return struct.pack("<II", MAGIC, len(payload)) + payload


class Closed(Exception):
    """The application closed the connection."""


class Controller:
    def __init__(self, host: str = "127.0.0.1"):
        self.listener = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind((host, 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.peer = None
        self.buffer = b""

    def close(self):
        self.close_peer()
        self.listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # Connection

    def connection_arrives(self, timeout: float) -> bool:
        """Whether the application connects within the time (without accepting it)."""
        return bool(select.select([self.listener], [], [], timeout)[0])

    def accept(self, timeout: float = 10.0) -> bool:
        if not self.connection_arrives(timeout):
            return False
        self.peer, _ = self.listener.accept()
        self.buffer = b""
        return True

    def close_peer(self):
        if self.peer is not None:
            self.peer.close()
            self.peer = None

    # Writing

    def send_raw(self, data: bytes):
        """Bytes as they are: for malformed or split frames."""
        self.peer.sendall(data)

    def send_frame(self, payload: bytes):
        self.send_raw(frame(payload))

    def send_command(self, command_type: str, args=None, uuid: str = None) -> str:
        """Sends a command and returns its uuid (a new random one unless given)."""
        uuid = uuid or str(uuidlib.uuid4())
        message = {"type": command_type, "uuid": uuid, "args": args if args is not None else {}}
        self.send_frame(json.dumps(message).encode("utf-8"))
        return uuid

    # Reading

    def _fill(self, count: int, deadline: float) -> bool:
        """Reads until the buffer holds count bytes; False on time-out; raises Closed at the end of the stream."""
        while len(self.buffer) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.peer], [], [], left)[0]:
                return False
            try:
                data = self.peer.recv(1 << 20)
            except ConnectionResetError:
                data = b""
            if not data:
                raise Closed()
            self.buffer += data
        return True

    def read_frame(self, timeout: float = 5.0):
        """The next frame's payload, or None when none arrives within the time."""
        deadline = time.monotonic() + timeout
        if not self._fill(8, deadline):
            return None
        magic, length = struct.unpack("<II", self.buffer[:8])
        if magic != MAGIC:
            raise ValueError(f"bad magic {magic:#x}")
        if not self._fill(8 + length, deadline):
            return None
        payload, self.buffer = self.buffer[8:8 + length], self.buffer[8 + length:]
        return payload

    def read_message(self, timeout: float = 5.0):
        """The next frame as JSON, or None when none arrives within the time."""
        payload = self.read_frame(timeout)
        return None if payload is None else json.loads(payload.decode("utf-8"))

    def read_messages(self, quiet: float = 0.5):
        """Every message that arrives until none has come for `quiet` seconds or the connection ends."""
        messages = []
        try:
            while (message := self.read_message(quiet)) is not None:
                messages.append(message)
        except Closed:
            pass
        return messages

    def sees_close(self, timeout: float = 5.0) -> bool:
        """Whether the application closes the connection within the time (what it sends meanwhile is dropped)."""
        deadline = time.monotonic() + timeout
        try:
            while self._fill(len(self.buffer) + 1, deadline):
                pass
        except Closed:
            return True
        return False
