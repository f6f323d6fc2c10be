#!/usr/bin/env python3
"""A stand-in service-node network on loopback, for the Session tests.

Three seed nodes (PREFIX.2 to PREFIX.4) answer the node list; storage nodes
(PREFIX.5 on) answer swarm lookups, store and retrieve. Every node speaks
HTTPS with a certificate of a test CA made at start: the seeds on port 4443,
each storage node on a port of its own (4444 on), so that a client which
ignores the port the node list gives reaches nothing. Requests are checked
as strictly as the real network does: a JSON Content-Type, lower-case
hexadecimal keys, integers where integers belong (never text), namespace 0,
a ttl of at most 14 days, and a "last_hash" that is text when present. Swarms are
groups of three storage nodes; a Session ID belongs to the swarm its SHA-256
picks. A store is replicated to every node of the swarm, and an item is
dropped once its ttl has passed since the timestamp it was stored with. A
retrieve checks the Ed25519 signature of "retrieve" + namespace + timestamp,
that the timestamp is fresh, and that the signing key is the mailbox's own:
a Session ID carries only the X25519 key, so the network cannot derive the
Ed25519 key from it; a mailbox belongs to the key a test names with "owner",
else to the first key that reads it, and every other key is refused (401).
A node asked about an ID outside its swarm answers 421.

It prints one JSON line when it is ready (or has failed), then reads commands
from standard input, one a line, and answers each with one JSON line:

  down IP | up IP          stop / start listening
  error IP [METHOD]        answer every request (or those for METHOD) with 500
  slow IP SECONDS          wait before answering
  reset                    clear every fault and the ageing
  owner SESSION_ID KEY     the mailbox belongs to this Ed25519 key (hex)
  age MILLISECONDS         let that much time pass for the stored items
  malformed SESSION_ID     store a malformed item in the ID's mailbox
  inject SESSION_ID FILE   store an item whose "data" is the file's text
  garbage IP [METHOD]      answer every request (or those for METHOD) with 200
                           and a body not JSON
  reswarm                  move every ID to another swarm, with its items
  swarm SESSION_ID         the addresses of the ID's swarm
  hits IP                  how many requests the node has had
  last IP                  the body of the node's last request

It ends at the end of its input, so it never outlives the test that runs it.
"""

import argparse
import base64
import hashlib
import re
import http.server
import ipaddress
import json
import os
import ssl
import sys
import threading
import time

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric import ed25519

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from test_ca import write_server_files  # noqa: E402

PORT = 4443
SWARM_SIZE = 3
FRESHNESS_MS = 60_000
MAX_BODY = 1 << 20
MAX_TTL_MS = 14 * 24 * 3600 * 1000
SESSION_ID = re.compile(r"05[0-9a-f]{64}")
ED25519_KEY = re.compile(r"[0-9a-f]{64}")


def now_ms():
    return int(time.time() * 1000)


class Network:
    def __init__(self, prefix, storage_count):
        self.lock = threading.Lock()
        self.seeds = [f"{prefix}.{i}" for i in range(2, 5)]
        self.storage = [f"{prefix}.{i}" for i in range(5, 5 + storage_count)]
        self.ports = {ip: PORT for ip in self.seeds}
        self.ports.update({ip: PORT + 1 + i for i, ip in enumerate(self.storage)})
        self.keys = {ip: (os.urandom(32).hex(), os.urandom(32).hex()) for ip in self.storage}
        self.mailboxes = {ip: {} for ip in self.storage}  # node -> Session ID -> items
        self.epoch = 0
        self.faults = {}  # ip -> {"error": bool, "slow": seconds}
        self.hits = {}
        self.last_bodies = {}
        self.malformed_count = 0
        self.owners = {}  # Session ID -> the Ed25519 key (hex) that may read it
        self.aged_ms = 0

    def storage_now(self):
        return now_ms() + self.aged_ms

    def drop_expired(self):
        now = self.storage_now()
        for mailbox in self.mailboxes.values():
            for session_id, items in mailbox.items():
                items[:] = [i for i in items if i["expiry"] > now]

    def owns(self, session_id, key):
        """Whether `key` may read the mailbox; the first reader claims an unowned one."""
        return self.owners.setdefault(session_id, key) == key

    def swarms(self):
        return [self.storage[i:i + SWARM_SIZE] for i in range(0, len(self.storage), SWARM_SIZE)]

    def swarm_of(self, session_id):
        swarms = self.swarms()
        digest = int.from_bytes(hashlib.sha256(session_id.encode()).digest()[:8], "big")
        return swarms[(digest + self.epoch) % len(swarms)]

    def node_entry(self, ip, port_as_text):
        x, e = self.keys[ip]
        return {("ip" if port_as_text else "public_ip"): ip,
                ("port" if port_as_text else "storage_port"): str(self.ports[ip]) if port_as_text else self.ports[ip],
                "pubkey_x25519": x, "pubkey_ed25519": e}

    def store(self, session_id, item):
        item.setdefault("expiry", self.storage_now() + MAX_TTL_MS)
        for ip in self.swarm_of(session_id):
            items = self.mailboxes[ip].setdefault(session_id, [])
            if all(i.get("hash") != item.get("hash") for i in items):
                items.append(item)

    def reswarm(self):
        everything = {}
        for mailbox in self.mailboxes.values():
            for session_id, items in mailbox.items():
                merged = everything.setdefault(session_id, [])
                merged.extend(i for i in items if i not in merged)
            mailbox.clear()
        self.epoch += 1
        for session_id, items in everything.items():
            for item in items:
                self.store(session_id, item)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        net, ip = self.server.network, self.server.ip
        with net.lock:
            net.hits[ip] = net.hits.get(ip, 0) + 1
            fault = dict(net.faults.get(ip, {}))
        length = int(self.headers.get("Content-Length", "0"))
        json_body = self.headers.get("Content-Type", "").split(";")[0].strip() == "application/json"
        body = self.rfile.read(min(length, MAX_BODY))
        with net.lock:
            net.last_bodies[ip] = body.decode(errors="replace")
        try:
            request = json.loads(body)
            method, params = request["method"], request.get("params", {})
        except (ValueError, KeyError, TypeError):
            request = None
            method = None
        if fault.get("slow"):
            time.sleep(fault["slow"])
        if faulted(fault, "error", method):
            return self.answer(500, b"Internal Server Error")
        if faulted(fault, "garbage", method):
            return self.answer(200, b"{\"messages\": [ not json")
        if not json_body:
            return self.answer(415, {"error": "requests are application/json"})
        if request is None:
            return self.answer(400, {"error": "not a JSON-RPC request"})
        with net.lock:
            status, reply = self.dispatch(net, ip, method, params)
        self.answer(status, reply)

    def dispatch(self, net, ip, method, params):
        if self.path == "/json_rpc" and ip in net.seeds and method == "get_n_service_nodes":
            return 200, {"result": {"service_node_states": [net.node_entry(n, False) for n in net.storage]}}
        if self.path != "/storage_rpc/v1" or ip not in net.storage:
            return 404, {"error": "no such method here"}
        session_id = params.get("pubkey")
        if not isinstance(session_id, str) or not SESSION_ID.fullmatch(session_id):
            return 400, {"error": "pubkey must be a Session ID in lower-case hexadecimal"}
        swarm = net.swarm_of(session_id)
        if method == "get_swarm":
            return 200, {"snodes": [net.node_entry(n, True) for n in swarm]}
        if ip not in swarm:
            return 421, {"snodes": [net.node_entry(n, True) for n in swarm]}
        if method == "store":
            return self.store(net, session_id, params)
        if method == "retrieve":
            return self.retrieve(net, ip, session_id, params)
        return 400, {"error": "unknown method"}

    def store(self, net, session_id, params):
        try:
            data = params["data"]
            base64.b64decode(data, validate=True)
            timestamp = integer(params["timestamp"])
            ttl = integer(params["ttl"])
            namespace = integer(params["namespace"])
        except (KeyError, ValueError, TypeError):
            return 400, {"error": "store needs base64 data and integer timestamp, ttl and namespace"}
        if namespace != 0 or not 0 < ttl <= MAX_TTL_MS:
            return 400, {"error": "namespace must be 0 and ttl at most 14 days"}
        digest = hashlib.sha256(f"{session_id}:{timestamp}:{data}".encode()).digest()
        item = {"hash": base64.b64encode(digest).decode().rstrip("="), "timestamp": now_ms(), "data": data,
                "expiry": timestamp + ttl}
        net.store(session_id, item)
        return 200, {"hash": item["hash"]}

    def retrieve(self, net, ip, session_id, params):
        try:
            namespace = integer(params["namespace"])
            timestamp = integer(params["timestamp"])
            if namespace != 0 or not ED25519_KEY.fullmatch(params["pubkey_ed25519"]):
                raise ValueError("namespace 0 and a lower-case hexadecimal key")
            if "last_hash" in params and not isinstance(params["last_hash"], str):
                raise TypeError("last_hash is text when present")
            key = ed25519.Ed25519PublicKey.from_public_bytes(bytes.fromhex(params["pubkey_ed25519"]))
            key.verify(base64.b64decode(params["signature"], validate=True),
                       f"retrieve{namespace}{timestamp}".encode())
        except InvalidSignature:
            return 401, {"error": "signature does not verify"}
        except (KeyError, ValueError, TypeError):
            return 400, {"error": "retrieve needs namespace, timestamp, signature and pubkey_ed25519"}
        if abs(now_ms() - timestamp) > FRESHNESS_MS:
            return 406, {"error": "timestamp is not fresh"}
        if not net.owns(session_id, params["pubkey_ed25519"]):
            return 401, {"error": "the key is not the mailbox's own"}
        net.drop_expired()
        items = net.mailboxes[ip].get(session_id, [])
        last = params.get("last_hash")
        hashes = [i.get("hash") for i in items]
        if last is not None and last in hashes:
            items = items[hashes.index(last) + 1:]
        return 200, {"messages": [{k: v for k, v in i.items() if k != "expiry"} for i in items]}


def faulted(fault, name, method):
    """Whether the fault `name` applies to a request for `method`."""
    scope = fault.get(name)
    return scope is True or (scope is not None and scope == method)


def integer(value):
    """The value when it is a JSON integer; text, floats and booleans are refused."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{value!r} is not an integer")
    return value


class NodeServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, network, ip, context):
        super().__init__((ip, network.ports[ip]), Handler)
        self.network, self.ip = network, ip
        self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        # Refused handshakes are expected (the wrong-CA tests): one line each.
        print(f"{self.ip}: {sys.exc_info()[1]}", file=sys.stderr, flush=True)


class Nodes:
    def __init__(self, network, context):
        self.network, self.context, self.servers = network, context, {}

    def up(self, ip):
        if ip in self.servers:
            return
        server = NodeServer(self.network, ip, self.context)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.servers[ip] = server

    def down(self, ip):
        server = self.servers.pop(ip, None)
        if server:
            server.shutdown()
            server.server_close()


def run_command(words, network, nodes):
    name, args = words[0], words[1:]
    if name == "up":
        nodes.up(args[0])
    elif name == "down":
        nodes.down(args[0])
    elif name == "slow":
        with network.lock:
            network.faults.setdefault(args[0], {})[name] = float(args[1])
    elif name in ("error", "garbage"):
        # With a method named, the node fails that method alone (as a node
        # whose storage fails still names swarms).
        with network.lock:
            network.faults.setdefault(args[0], {})[name] = args[1] if len(args) > 1 else True
    elif name == "reset":
        with network.lock:
            network.faults.clear()
            network.aged_ms = 0
        for ip in network.seeds + network.storage:
            nodes.up(ip)
    elif name == "malformed":
        with network.lock:
            network.malformed_count += 1
            network.store(args[0], {"hash": f"malformed-{network.malformed_count}", "timestamp": "yesterday",
                                    "data": "!! not base64 !!"})
    elif name == "inject":
        with open(args[1], encoding="ascii") as source:
            data = source.read().strip()
        with network.lock:
            network.malformed_count += 1
            network.store(args[0], {"hash": f"injected-{network.malformed_count}", "timestamp": now_ms(), "data": data})
    elif name == "owner":
        if not SESSION_ID.fullmatch(args[0]) or not ED25519_KEY.fullmatch(args[1]):
            return {"ok": False, "error": "owner SESSION_ID ED25519_KEY, in lower-case hexadecimal"}
        with network.lock:
            network.owners[args[0]] = args[1]
    elif name == "age":
        with network.lock:
            network.aged_ms += int(args[0])
    elif name == "reswarm":
        with network.lock:
            network.reswarm()
    elif name == "swarm":
        with network.lock:
            return {"ok": True, "swarm": network.swarm_of(args[0])}
    elif name == "last":
        with network.lock:
            return {"ok": True, "body": network.last_bodies.get(args[0], "")}
    elif name == "hits":
        with network.lock:
            return {"ok": True, "hits": network.hits.get(args[0], 0)}
    else:
        return {"ok": False, "error": f"unknown command {name}"}
    return {"ok": True}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="where the CA and certificates are written")
    parser.add_argument("--prefix", default="127.0.0", help="the first three parts of the addresses")
    parser.add_argument("--storage-nodes", type=int, default=9)
    options = parser.parse_args()
    if not ipaddress.ip_address(options.prefix + ".1").is_loopback:
        parser.error("the network listens on loopback addresses only")

    network = Network(options.prefix, options.storage_nodes)
    paths = write_server_files(options.dir, "Ostrel test service-node CA", network.seeds + network.storage)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(paths["server.pem"], paths["server.key"])

    nodes = Nodes(network, context)
    try:
        for ip in network.seeds + network.storage:
            nodes.up(ip)
    except OSError as error:
        print(json.dumps({"ready": False, "error": str(error)}), flush=True)
        return 1
    print(json.dumps({"ready": True, "ca": paths["ca.pem"], "other_ca": paths["other-ca.pem"],
                      "seeds": network.seeds, "nodes": network.storage, "ports": network.ports}), flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            reply = run_command(words, network, nodes)
        except (IndexError, ValueError, OSError) as error:
            reply = {"ok": False, "error": str(error)}
        print(json.dumps(reply), flush=True)
    for ip in list(nodes.servers):
        nodes.down(ip)
    return 0


if __name__ == "__main__":
    sys.exit(main())
