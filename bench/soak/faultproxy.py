"""A fault-injecting TCP proxy on loopback, for the soak run.

Each accepted connection draws its fault from a generator seeded by
(seed, proxy name, connection number), so a run's schedule follows from its
seed; which process got which connection is found from /proc and reported
to the caller, who keeps the schedule of every operation.

TCP faults (any connection): added latency, a stall of seconds that then goes
on, a reset mid-stream, a cut (clean close) mid-stream, a slow drip, a
refused connect. HTTP faults (the object store, plain HTTP): a burst of
500/503/429 answers in the store's place. In "http" mode every request gets
a connection of its own upstream ("Connection: close"), so a fault falls on
one request.
"""

import os
import random
import socket
import struct
import threading
import time

TCP_FAULTS = ("latency", "stall", "reset", "cut", "drip", "refuse")
HTTP_FAULTS = ("http500", "http503", "http429")
# Every wait of the proxy is bounded; nothing here can keep a connection
# alive longer than this.
IDLE_LIMIT = 120.0


def _arm_reset(sock):
    """Makes the socket's close a reset instead of a FIN, and wakes whoever
    reads it (close alone would wait for a reader in another thread)."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.shutdown(socket.SHUT_RD)
    except OSError:
        pass


def _error_answer(code):
    names = {500: ("Internal Server Error", "InternalError"),
             503: ("Service Unavailable", "SlowDown"),
             429: ("Too Many Requests", "TooManyRequests")}
    reason, s3code = names[code]
    body = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>%s</Code>'
            "<Message>injected by the soak proxy</Message></Error>" % s3code).encode()
    head = ("HTTP/1.1 %d %s\r\nContent-Type: application/xml\r\nContent-Length: %d\r\n"
            "Connection: close\r\n\r\n" % (code, reason, len(body))).encode()
    return head + body


class Fault:
    """What happens to one connection: kind and its parameters."""

    def __init__(self, kind, after=0, ms=0, seconds=0.0, code=0):
        self.kind, self.after, self.ms, self.seconds, self.code = kind, after, ms, seconds, code

    def describe(self):
        d = {"kind": self.kind}
        for k in ("after", "ms", "seconds", "code"):
            v = getattr(self, k)
            if v:
                d[k] = v
        return d


class FaultProxy:
    """Listens on 127.0.0.1 (a free port) and forwards to upstream.

    rate: the share of connections that get a fault. on_fault(proxy name,
    connection number, fault, client port) is called for each fault drawn,
    before it acts; the caller attributes it to an operation.
    """

    def __init__(self, name, upstream, mode, seed, rate, on_fault=None):
        self.name, self.upstream, self.mode = name, upstream, mode
        self.seed, self.rate, self.on_fault = seed, rate, on_fault
        self.enabled = True
        self.lock = threading.Lock()
        self.count = 0
        self.burst = 0  # HTTP error answers still to give in the current burst
        self.burst_code = 0
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(256)
        self.port = self.listener.getsockname()[1]
        self.stopped = False
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port

    def stop(self):
        self.stopped = True
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()

    def _draw(self, n):
        rng = random.Random("%s:%s:%d" % (self.seed, self.name, n))
        with self.lock:
            if self.burst > 0:
                self.burst -= 1
                return Fault("http%d" % self.burst_code, code=self.burst_code)
        if not self.enabled or rng.random() >= self.rate:
            return None
        kinds = TCP_FAULTS + (HTTP_FAULTS if self.mode == "http" else ())
        kind = rng.choice(kinds)
        if kind.startswith("http"):
            code = int(kind[4:])
            with self.lock:
                self.burst, self.burst_code = rng.randint(0, 4), code
            return Fault(kind, code=code)
        if kind == "latency":
            return Fault(kind, ms=rng.randint(20, 400))
        if kind == "stall":
            return Fault(kind, after=rng.randint(0, 1 << 20), seconds=round(rng.uniform(1, 6), 2))
        if kind in ("reset", "cut"):
            return Fault(kind, after=rng.randint(0, 6 << 20))
        if kind == "drip":
            return Fault(kind, after=rng.randint(0, 64 << 10), ms=rng.randint(5, 40))
        return Fault(kind)

    def _accept(self):
        while not self.stopped:
            try:
                client, peer = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.count += 1
                n = self.count
            threading.Thread(target=self._serve, args=(client, peer[1], n), daemon=True).start()

    def _serve(self, client, client_port, n):
        fault = self._draw(n)
        if fault and self.on_fault:
            self.on_fault(self.name, n, fault, client_port)
        client.settimeout(IDLE_LIMIT)
        try:
            if fault and fault.kind == "refuse":
                _arm_reset(client)
                client.close()
                return
            head = b""
            if self.mode == "http":
                head = self._read_head(client)
                if head is None:
                    client.close()
                    return
                if fault and fault.code:
                    self._answer_error(client, head, fault.code)
                    return
                head = self._close_after(head)
            upstream = socket.create_connection(self._upstream_addr(), timeout=IDLE_LIMIT)
        except OSError:
            client.close()
            return
        if head:
            upstream.sendall(head)
        # Client to server: only the answers get faults.
        up = threading.Thread(target=self._pump, args=(client, upstream, None), daemon=True)
        up.start()
        self._pump(upstream, client, fault)
        up.join(IDLE_LIMIT)
        client.close()
        upstream.close()

    def _upstream_addr(self):
        host, port = self.upstream.rsplit(":", 1)
        return host, int(port)

    def _pump(self, src, dst, fault):
        """Copies src to dst until src ends, applying the fault; passes the
        end on as a half-close, or as a reset."""
        sent = 0
        stalled = False
        kind = fault.kind if fault else None
        try:
            if kind == "latency":
                time.sleep(fault.ms / 1000.0)
            while True:
                data = src.recv(1 << 16)
                if not data:
                    break
                if kind in ("reset", "cut") and sent + len(data) > fault.after:
                    dst.sendall(data[:max(0, fault.after - sent)])
                    if kind == "reset":
                        _arm_reset(dst)
                        _arm_reset(src)
                        return
                    src.shutdown(socket.SHUT_RD)
                    break
                if kind == "stall" and not stalled and sent + len(data) > fault.after:
                    stalled = True
                    time.sleep(fault.seconds)
                if kind == "drip" and sent < fault.after:
                    for i in range(0, len(data), 512):
                        dst.sendall(data[i:i + 512])
                        time.sleep(fault.ms / 1000.0)
                else:
                    dst.sendall(data)
                sent += len(data)
        except OSError:  # either side gone, or quiet for IDLE_LIMIT
            _arm_reset(src)
            _arm_reset(dst)
            return
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    @staticmethod
    def _read_head(client):
        head = b""
        while b"\r\n\r\n" not in head:
            data = client.recv(1 << 14)
            if not data:
                return None
            head += data
            if len(head) > 1 << 20:
                return None
        return head

    @staticmethod
    def _close_after(head):
        """The request with "Connection: close": one request per connection."""
        top, rest = head.split(b"\r\n\r\n", 1)
        lines = [l for l in top.split(b"\r\n") if not l.lower().startswith(b"connection:")]
        lines.append(b"Connection: close")
        return b"\r\n".join(lines) + b"\r\n\r\n" + rest

    @staticmethod
    def _answer_error(client, head, code):
        top, rest = head.split(b"\r\n\r\n", 1)
        length, expect = 0, False
        for line in top.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip() or 0)
            if name.strip().lower() == b"expect" and b"100" in value:
                expect = True
        # Without "Expect: 100-continue" the client sends its body first: take
        # it, or it would see a reset instead of the answer.
        left = 0 if expect else length - len(rest)
        try:
            while left > 0:
                data = client.recv(min(left, 1 << 16))
                if not data:
                    break
                left -= len(data)
            client.sendall(_error_answer(code))
            client.shutdown(socket.SHUT_WR)
            # Wait (bounded) for the client to hang up, so that what it has
            # not yet sent makes no reset that could overtake the answer.
            client.settimeout(5)
            while client.recv(1 << 16):
                pass
        except OSError:
            pass
        client.close()


def owner_of(client_port, listen_port, pids):
    """Which of pids holds the client end (port client_port) of a loopback
    connection to listen_port, or None. gRPC's sockets are IPv6 ones with
    mapped IPv4 addresses: both tables are searched."""
    inode = None
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    p = line.split()
                    if int(p[1].rsplit(":", 1)[1], 16) == client_port and \
                            int(p[2].rsplit(":", 1)[1], 16) == listen_port:
                        inode = p[9]
                        break
        except OSError:
            pass
        if inode:
            break
    if not inode or inode == "0":
        return None
    target = "socket:[%s]" % inode
    for pid in pids:
        try:
            for fd in os.listdir("/proc/%d/fd" % pid):
                try:
                    if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == target:
                        return pid
                except OSError:
                    pass
        except OSError:
            pass
    return None
