#!/usr/bin/env python3
"""A stand-in update server on loopback, for the self-update tests.

It speaks HTTPS on 127.0.0.1 at a free port with a certificate of a test CA
made at start (valid for 127.0.0.1 and for "localhost"). What each path
answers is set by the test; a path nobody set answers 404. A second port of
the same host ("other_port") answers the same, as another service of the
host would: a client that follows a redirect there gets what it asked for,
and the port's own hit count tells that it went.

It prints one JSON line when it is ready (or has failed), then reads
commands from standard input, one JSON object a line, and answers each with
one JSON line:

  {"serve": PATH, ...answer}   what GET PATH answers from now on:
      "status"          the status code (200)
      "headers"         further headers, such as "Location"
      "text" | "file"   the body: a text, or the bytes of a file (empty)
      "length"          the Content-Length to announce instead of the body's
                        size; the connection closes after the body, so a
                        larger length is a truncated answer
      "chunked"         true: no Content-Length, the body in chunks
      "pause_after"     stop after that many bytes of the body until "release"
  {"release": true}            let paused answers go on
  {"hits": PATH}               how many GETs PATH has had
  {"hits": PATH, "other_port": true}   the same on the other port

It ends at the end of its input, so it never outlives the test that runs it.
"""

import http.server
import json
import os
import ssl
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from test_ca import write_server_files  # noqa: E402

CHUNK = 16 * 1024


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.answers = {}
        self.hits = {}  # (port, path) -> count
        self.released = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        state = self.server.state
        key = (self.server.server_address[1], self.path)
        with state.lock:
            state.hits[key] = state.hits.get(key, 0) + 1
            answer = state.answers.get(self.path, {"status": 404, "text": "not found"})
        body = self.body_of(answer)
        self.send_response(answer.get("status", 200))
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value)
        chunked = answer.get("chunked", False)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(answer.get("length", len(body))))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        pause_after = answer.get("pause_after")
        sent = 0
        while sent < len(body):
            end = min(len(body), sent + CHUNK)
            if pause_after is not None and sent < pause_after <= end:
                end = pause_after
            self.write(body[sent:end], chunked)
            sent = end
            if pause_after is not None and sent == pause_after:
                self.wfile.flush()
                state.released.wait(30)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def write(self, piece, chunked):
        if not piece:
            return
        if chunked:
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
        else:
            self.wfile.write(piece)

    @staticmethod
    def body_of(answer):
        if "file" in answer:
            with open(answer["file"], "rb") as f:
                return f.read()
        return answer.get("text", "").encode()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context, state):
        super().__init__(("127.0.0.1", 0), Handler)
        self.state = state
        self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        # Clients that go away mid-answer (the size and truncation tests).
        print(f"update server: {sys.exc_info()[1]}", file=sys.stderr, flush=True)


def run_command(command, state, ports):
    if "serve" in command:
        with state.lock:
            state.answers[command["serve"]] = {k: v for k, v in command.items() if k != "serve"}
        state.released.clear()
    elif "release" in command:
        state.released.set()
    elif "hits" in command:
        with state.lock:
            port = ports[1 if command.get("other_port") else 0]
            return {"ok": True, "hits": state.hits.get((port, command["hits"]), 0)}
    else:
        return {"ok": False, "error": "unknown command"}
    return {"ok": True}


def main():
    if len(sys.argv) != 2:
        print("usage: update_server.py DIR (where the CA and certificate are written)", file=sys.stderr)
        return 2
    paths = write_server_files(sys.argv[1], "Ostrel test update CA", ["127.0.0.1"], ["localhost"])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(paths["server.pem"], paths["server.key"])
    state = State()
    try:
        servers = [Server(context, state), Server(context, state)]
    except OSError as error:
        print(json.dumps({"ready": False, "error": str(error)}), flush=True)
        return 1
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = [server.server_address[1] for server in servers]
    print(json.dumps({"ready": True, "ca": paths["ca.pem"], "other_ca": paths["other-ca.pem"],
                      "port": ports[0], "other_port": ports[1]}), flush=True)
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            reply = run_command(json.loads(line), state, ports)
        except (ValueError, KeyError, OSError) as error:
            reply = {"ok": False, "error": str(error)}
        print(json.dumps(reply), flush=True)
    state.released.set()
    for server in servers:
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
