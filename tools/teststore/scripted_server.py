#!/usr/bin/env python3
"""A loopback HTTP/HTTPS server for tests: records every request as it arrived and answers from a script.

    python3 scripted_server.py --script FILE --record DIR [--port N] [--port-file FILE] [--tls CERT KEY]

The script is a JSON object {"replies": [REPLY, ...]}. Each request gets the first reply whose "method"
and "path" (both optional; "path" matches the request target exactly, "path_prefix" its beginning) fit
and that is not used up ("times": how often it may answer, unlimited when absent). No fitting reply: 404.

A reply:
    "status": 200, "reason": "OK"           status line (HTTP/1.1)
    "headers": [["Name", "value"], ...]     sent in this order (an object {"Name": "value"} also does);
                                            Content-Length and Connection: close
                                            are added unless given ("no_content_length": true leaves
                                            Content-Length out)
    "body": "text" | "body_file": PATH      the body (text is sent as UTF-8)
    "delay_ms": N                           wait before sending anything
    "trickle": {"bytes": N, "interval_ms": M}
                                            send the response in pieces of N bytes, M ms apart
    "hang_after": N                         send the first N bytes of the response, then go silent and
                                            keep the connection open until the client closes it
    "close_after": N                        send the first N bytes of the response, then close
    "raw": "text"                           send this text as the whole response, as it is
    "fill": N                               after the response, send N bytes of "a" (a head or body that
                                            never ends), then hang or close as told
    "tunnel": true                          answer a CONNECT with 200 and relay bytes to and from the
                                            requested host:port until either side closes (a proxy)

Every request is written whole (head and body, as received) to DIR/NNNN.http, numbered from 0001 in
arrival order, before its reply is sent. Once listening, the port is written to the port file (when
given) and printed as "listening on PORT". Listens on 127.0.0.1 only.
"""

import argparse
import json
import os
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time


class Script:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.replies = json.load(f).get("replies", [])
        self.used = [0] * len(self.replies)
        self.lock = threading.Lock()

    def pick(self, method, target):
        with self.lock:
            for i, reply in enumerate(self.replies):
                if "method" in reply and reply["method"] != method:
                    continue
                if "path" in reply and reply["path"] != target:
                    continue
                if "path_prefix" in reply and not target.startswith(reply["path_prefix"]):
                    continue
                if "times" in reply and self.used[i] >= reply["times"]:
                    continue
                self.used[i] += 1
                return reply
        return {"status": 404, "reason": "Not Found", "body": "no scripted reply\n"}


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    def record(self, raw):
        with self.lock:
            self.count += 1
            name = os.path.join(self.folder, "%04d.http" % self.count)
        # Written under another name first, so a reader never sees half a request.
        with open(name + ".tmp", "wb") as f:
            f.write(raw)
        os.replace(name + ".tmp", name)


def read_request(conn):
    """Reads one request (head, then a body of Content-Length bytes); None when the client went away."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    method, target = (parts[0], parts[1]) if len(parts) >= 2 else ("", "")
    length = 0
    expect_continue = False
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
        elif name.strip().lower() == "expect" and value.strip().lower() == "100-continue":
            expect_continue = True
    if expect_continue and len(rest) < length:
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    body = rest
    while len(body) < length:
        chunk = conn.recv(min(65536, length - len(body)))
        if not chunk:
            break
        body += chunk
    return method, target, head + b"\r\n\r\n" + body


def build_response(reply):
    if "raw" in reply:
        return reply["raw"].encode("latin-1")
    if "body_file" in reply:
        with open(reply["body_file"], "rb") as f:
            body = f.read()
    else:
        body = reply.get("body", "").encode("utf-8")
    headers = reply.get("headers", [])
    headers = list(headers.items()) if isinstance(headers, dict) else [tuple(h) for h in headers]
    names = {name.lower() for name, _ in headers}
    if "content-length" not in names and not reply.get("no_content_length", False):
        headers.append(("Content-Length", str(len(body))))
    if "connection" not in names:
        headers.append(("Connection", "close"))
    status = reply.get("status", 200)
    text = "HTTP/1.1 %d %s\r\n" % (status, reply.get("reason", "Status"))
    text += "".join("%s: %s\r\n" % h for h in headers) + "\r\n"
    return text.encode("latin-1") + body


def wait_for_close(conn):
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def relay(conn, target):
    host, _, port = target.rpartition(":")
    try:
        upstream = socket.create_connection((host, int(port)))
    except (OSError, ValueError):
        conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
        return
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")

    def pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    back = threading.Thread(target=pump, args=(upstream, conn), daemon=True)
    back.start()
    pump(conn, upstream)
    back.join()
    upstream.close()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        if isinstance(conn, ssl.SSLSocket):
            try:
                conn.do_handshake()
            except (ssl.SSLError, OSError):
                return  # the client refused our certificate, or went away
        try:
            request = read_request(conn)
        except (ssl.SSLError, OSError):
            return
        if request is None:
            return
        method, target, raw = request
        self.server.recorder.record(raw)
        reply = self.server.script.pick(method, target)
        if method == "CONNECT" and reply.get("tunnel"):
            return relay(conn, target)
        response = build_response(reply)
        try:
            self.send(conn, reply, response)
        except (ssl.SSLError, OSError):
            pass

    def send(self, conn, reply, response):
        time.sleep(reply.get("delay_ms", 0) / 1000.0)
        limit = len(response)
        for key in ("hang_after", "close_after"):
            if key in reply:
                limit = min(limit, reply[key])
        trickle = reply.get("trickle")
        piece = max(1, trickle["bytes"]) if trickle else max(1, len(response))
        sent = 0
        while sent < limit:
            end = min(limit, sent + piece)
            conn.sendall(response[sent:end])
            sent = end
            if trickle and sent < limit:
                time.sleep(trickle["interval_ms"] / 1000.0)
        left = reply.get("fill", 0)
        filler = b"a" * 65536
        while left > 0:
            conn.sendall(filler[:min(left, len(filler))])
            left -= min(left, len(filler))
        if "hang_after" in reply:
            wait_for_close(conn)
        elif "close_after" not in reply:
            # End our side (TLS: with close_notify) and let the client read the whole reply before the close.
            try:
                if isinstance(conn, ssl.SSLSocket):
                    conn = conn.unwrap()
                conn.shutdown(socket.SHUT_WR)
            except (ssl.SSLError, OSError):
                return
            wait_for_close(conn)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, tls_context):
        self.tls_context = tls_context
        super().__init__(("127.0.0.1", port), Handler)

    def get_request(self):
        conn, address = super().get_request()
        if self.tls_context is not None:
            # The handshake runs in the handler's thread, so a stuck client never blocks the others.
            conn = self.tls_context.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
        return conn, address


def main():
    parser = argparse.ArgumentParser(description="scripted loopback HTTP server for tests")
    parser.add_argument("--script", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()

    context = None
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])

    os.makedirs(args.record, exist_ok=True)
    server = Server(args.port, context)
    server.script = Script(args.script)
    server.recorder = Recorder(args.record)
    port = server.server_address[1]

    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % port)
        os.replace(args.port_file + ".tmp", args.port_file)
    print("listening on %d" % port, flush=True)
    server.serve_forever(poll_interval=0.05)
    return 0


if __name__ == "__main__":
    sys.exit(main())
