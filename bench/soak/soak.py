#!/usr/bin/env python3
"""A soak of the built tool against the sandbox platform through faults.

The sandbox (with its object store) and a private MariaDB run on loopback;
fault-injecting proxies (faultproxy.py) sit in front of the object store and
of every environment's services. Workers run the tool's commands at once for
a set time (s3 put/get, map upload/import, remote shells, configuration, OTA
and customer reads, completion), a share of them traced (QUILLMERE_DEBUG=api)
and a share ended by a signal at a random moment. Every operation is checked
against its invariants; a breach is kept in OUT/breaches/ with its seed,
command and fault schedule. A table of what ran ends the run.

Usage: soak.py [--minutes N | --seconds N] [--seed N] [--rate R]
               [--build DIR] [--out DIR] [--max-mib N]
Exit status: 0 with no breach, 1 with breaches, 2 when it could not run.
"""

import argparse
import base64
import collections
import errno
import fcntl
import hashlib
import json
import os
import pty
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tarfile
import tempfile
import termios
import threading
import time
import urllib.request

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultproxy  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MIB = 1 << 20
ARCHIVE_THRESHOLD = 100 * MIB
STORE_BUCKET = "quillmere-objects"
MAP_BUCKET = "bucket-task-map"
CUSTOMER = "7c9e6679-7425-40de-944b-e07fc1f90ae7"
SANITIZER = re.compile(r"ERROR: (Address|Leak|Thread)Sanitizer|runtime error:|terminate called|"
                       r"Segmentation fault|Aborted")
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def percentile(values, p):
    if not values:
        return None
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def sha256_stream(f, limit=None):
    """Digest and length of what f reads, up to limit bytes."""
    h = hashlib.sha256()
    n = 0
    while limit is None or n < limit:
        chunk = f.read(MIB if limit is None else min(MIB, limit - n))
        if not chunk:
            break
        h.update(chunk)
        n += len(chunk)
    return h.hexdigest(), n


def sha256_file(path, limit=None):
    with open(path, "rb") as f:
        return sha256_stream(f, limit)


def wire_id(uuid):
    return base64.b64encode(bytes.fromhex(uuid.replace("-", ""))).decode()


def new_uuid():
    with open("/proc/sys/kernel/random/uuid") as f:
        return f.read().strip()


class Breach(Exception):
    pass


class Requests:
    """The sandbox's request record (requests.jsonl), read as it grows."""

    def __init__(self, path):
        self.path, self.offset, self.lock = path, 0, threading.Lock()
        self.zone_data = collections.defaultdict(list)  # data id (wire) -> payloads
        self.zone_info = {}                             # info id (wire) -> payload
        self.verification = {}                          # id (wire) -> payload
        self.winch = []                                 # window sizes sent to robots, in order

    def winch_mark(self):
        """Where the window changes recorded so far end."""
        self.refresh()
        with self.lock:
            return len(self.winch)

    def wait_winch(self, mark, rows, cols, seconds):
        """Waits (bounded) until a window change to rows x cols, recorded
        after mark, reached a robot (an earlier one of the same size counts
        for nothing)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.refresh()
            with self.lock:
                if (rows, cols) in self.winch[mark:]:
                    return True
            time.sleep(0.05)
        return False

    def refresh(self):
        with self.lock:
            try:
                with open(self.path, "rb") as f:
                    f.seek(self.offset)
                    data = f.read()
            except OSError:
                return
            end = data.rfind(b"\n") + 1
            self.offset += end
            for line in data[:end].splitlines():
                if b'"WINCH"' in line:
                    win = json.loads(line).get("request", {}).get("win", {})
                    self.winch.append((win.get("rows"), win.get("cols")))
                    continue
                if b"OperateZoneServer/CreateZone" not in line:
                    continue
                r = json.loads(line)
                p = r.get("request", {}).get("payload", {})
                m = r.get("method", "")
                if m.endswith("/CreateZoneData"):
                    self.zone_data[p.get("Id", {}).get("uuid")].append(p)
                elif m.endswith("/CreateZoneInfo"):
                    self.zone_info[p.get("Id", {}).get("uuid")] = p
                elif m.endswith("/CreateZoneVerification"):
                    self.verification[p.get("Id", {}).get("uuid")] = p

    def zone_of(self, map_id):
        """The last zone data recorded for a map and its zone info."""
        self.refresh()
        with self.lock:
            datas = self.zone_data.get(wire_id(map_id), [])
            if not datas:
                return None, None, None
            native = datas[-1].get("ZoneNativeId", {}).get("uuid")
            return datas[-1], self.zone_info.get(native), self.verification.get(native)


class Soak:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.cli = os.path.join(self.build, "quillmere-cli")
        self.out = os.path.abspath(args.out) if args.out else tempfile.mkdtemp(prefix="soak.")
        os.makedirs(self.out, exist_ok=True)
        for old in ("work", "home", "maps", "breaches"):  # an earlier run's
            shutil.rmtree(os.path.join(self.out, old), ignore_errors=True)
        self.breach_dir = os.path.join(self.out, "breaches")
        self.lock = threading.Lock()
        self.stats = collections.defaultdict(lambda: {
            "ops": 0, "ok": 0, "failed": 0, "breach": 0, "t_clean": [], "t_fault": [], "rss": 0})
        self.fault_counts = collections.Counter()
        self.fault_log = collections.defaultdict(list)  # tool pid -> faults on its connections
        self.unowned_faults = 0
        self.running = set()   # tool pids now running
        self.breaches = []
        self.put_pool = []     # (meta id, size, sha256 of the stored object) of finished puts
        self.sessions = {}     # shell session id -> robot, of every session seen created
        self.closed = set()    # sessions a close ended with status 0
        self.children = []
        self.deadline = 0.0

    # ---- set-up ----------------------------------------------------------
    def start(self):
        os.environ.pop("QUILLMERE_DEBUG", None)
        self.db_dir = os.path.join(self.out, "mariadb")
        r = subprocess.run([os.path.join(ROOT, "tests/mariadb/start.sh"), self.db_dir],
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            raise SystemExit("soak: MariaDB did not start: " + r.stdout + r.stderr)
        self.db_address = open(os.path.join(self.db_dir, "address")).read().strip()
        self.db_password = open(os.path.join(self.db_dir, "password")).read().strip()

        self.sb_state = os.path.join(self.out, "sb")
        shutil.rmtree(self.sb_state, ignore_errors=True)
        log = open(os.path.join(self.out, "sandbox.log"), "w")
        # A small quarantine: what the sanitizer holds back from reuse would
        # otherwise hide whether the sandbox's memory stays flat.
        sb_env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                      ":quarantine_size_mb=8:detect_leaks=0")
        self.sandbox = subprocess.Popen(
            [os.path.join(self.build, "sandbox/quillmere-sandbox"), "--state", self.sb_state],
            stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=sb_env)
        ports_file = os.path.join(self.sb_state, "ports.json")
        limit = time.monotonic() + 120
        while not os.path.exists(ports_file):
            if self.sandbox.poll() is not None or time.monotonic() > limit:
                raise SystemExit("soak: the sandbox did not start (see %s/sandbox.log)" % self.out)
            time.sleep(0.1)
        ports = json.load(open(ports_file))["ports"]
        if "objectstore" not in ports:
            raise SystemExit("soak: the sandbox has no object store")
        self.store = "127.0.0.1:%d" % ports["objectstore"]
        self.fleet = json.load(open(os.path.join(self.sb_state, "fleet.json")))

        self.proxies = {"store": faultproxy.FaultProxy("store", self.store, "http", self.args.seed,
                                                       self.args.rate, self.on_fault)}
        deploy = open(os.path.join(self.sb_state, "deployment.yaml")).read()
        for env in ("TESTING", "STAGING0", "STAGING1", "QA"):
            p = faultproxy.FaultProxy(env, "127.0.0.1:%d" % ports[env], "tcp", self.args.seed,
                                      self.args.rate, self.on_fault)
            self.proxies[env] = p
            deploy = deploy.replace("localhost:%d" % ports[env], p.address)
        self.direct_deploy = os.path.join(self.out, "deployment-direct.yaml")
        self.map_root = os.path.join(self.out, "maps") + "/"
        os.makedirs(self.map_root, exist_ok=True)
        map_store = ("map_store:\n  mysql_address: %s\n  mysql_user: robot\n  mysql_password: %s\n"
                     "  mysql_database: soak\n  map_root: %s\n" %
                     (self.db_address, self.db_password, self.map_root))
        self.write(self.direct_deploy, open(os.path.join(self.sb_state, "deployment.yaml")).read()
                   + map_store)
        deploy = deploy.replace(self.store, self.proxies["store"].address)
        self.deploy = os.path.join(self.out, "deployment.yaml")
        self.write(self.deploy, deploy + map_store)
        # Storage tokens handed out by every environment name the proxy.
        faults = [{"method": "/meta_backend.MetaService/" + m,
                   "store_endpoint": self.proxies["store"].address}
                  for m in ("PrepareUpload", "GetObj")]
        self.write(os.path.join(self.sb_state, "faults.json"), json.dumps({"faults": faults}))
        self.ops_log = open(os.path.join(self.out, "ops.jsonl"), "w", buffering=1)
        self.requests = Requests(os.path.join(self.sb_state, "requests.jsonl"))
        self.sql("DROP DATABASE IF EXISTS soak; CREATE DATABASE soak", None)

    def stop(self):
        for p in self.proxies.values():
            p.stop()
        if self.sandbox.poll() is None:
            self.sandbox.terminate()
            try:
                self.sandbox.wait(30)
            except subprocess.TimeoutExpired:
                self.sandbox.kill()
                self.sandbox.wait()
        subprocess.run([os.path.join(ROOT, "tests/mariadb/stop.sh"), self.db_dir], timeout=60)

    @staticmethod
    def write(path, text):
        with open(path + ".tmp", "w") as f:
            f.write(text)
        os.replace(path + ".tmp", path)

    def sql(self, statement, db="soak"):
        host, port = self.db_address.rsplit(":", 1)
        argv = ["mariadb", "--no-defaults", "-h", host, "-P", port, "-urobot",
                "-p" + self.db_password, "-N", "-B", "-e", statement] + ([db] if db else [])
        r = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise RuntimeError("sql: " + r.stderr)
        return r.stdout

    def home(self, name, env):
        h = os.path.join(self.out, "home", name)
        os.makedirs(h, exist_ok=True)
        r = subprocess.run([self.cli, "env", "set", env], env=self.env(h, direct=True),
                           capture_output=True, timeout=60)
        if r.returncode != 0:
            raise SystemExit("soak: env set failed: %r" % r.stderr)
        return h

    def env(self, home, direct=False, debug=False):
        e = dict(os.environ)
        e.update({"HOME": home, "QUILLMERE_DEPLOYMENT": self.direct_deploy if direct else self.deploy,
                  "TERM": "xterm-256color", "XDG_RUNTIME_DIR": home})
        # As in the end-to-end tests, the tool runs without the leak check:
        # LeakSanitizer's own tracer crashes now and then at exit while gRPC
        # threads wind down; the unit tests check leaks in-process.
        a = e.get("ASAN_OPTIONS", "abort_on_error=0:exitcode=23")
        e["ASAN_OPTIONS"] = a + ":detect_leaks=0"
        if debug:
            e["QUILLMERE_DEBUG"] = "api"
        return e

    # ---- faults ------------------------------------------------------------
    def on_fault(self, proxy, n, fault, client_port):
        with self.lock:
            pids = list(self.running)
        owner = faultproxy.owner_of(client_port, self.proxies[proxy].port, pids)
        entry = dict(fault.describe(), proxy=proxy, connection=n)
        with self.lock:
            self.fault_counts[fault.kind] += 1
            if owner:
                self.fault_log[owner].append(entry)
            else:
                self.unowned_faults += 1
                self.ops_log.write(json.dumps({"unowned": entry, "port": client_port,
                                               "running": pids}) + "\n")

    # ---- running the tool ----------------------------------------------------
    def run(self, op, argv, cwd, home, deadline_s, rng, stdin=None, direct=False):
        """Runs the tool once; returns a result dict. A share is traced, a share
        gets a signal at a random moment; a run past its deadline is a breach
        (its stacks saved), killed."""
        debug = rng.random() < 0.2
        sig = rng.choice(SIGNALS) if (rng.random() < self.args.signal_share and not direct) else None
        sig_at = rng.uniform(0.05, 3.0)
        out_path = os.path.join(cwd, ".soak-out")
        err_path = os.path.join(cwd, ".soak-err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            t0 = time.monotonic()
            p = subprocess.Popen([self.cli] + argv, cwd=cwd, env=self.env(home, direct, debug),
                                 stdout=out, stderr=err,
                                 stdin=stdin if stdin is not None else subprocess.DEVNULL,
                                 start_new_session=True)
            with self.lock:
                self.running.add(p.pid)
            status, ru, hung, sent = self.wait(p.pid, t0, deadline_s, sig, sig_at)
            elapsed = time.monotonic() - t0
        with self.lock:
            self.running.discard(p.pid)
            faults = self.fault_log.pop(p.pid, [])
        res = {"op": op, "argv": argv, "cwd": cwd, "status": status, "elapsed": elapsed,
               "rss_kib": ru.ru_maxrss if ru else 0, "debug": debug,
               "signal": int(sent) if sent else None, "faults": faults, "hung": hung,
               "out": open(out_path, "rb").read(), "err": open(err_path, "rb").read()}
        os.unlink(out_path)
        os.unlink(err_path)
        self.check_gone(p.pid, res)
        return res

    def wait(self, pid, t0, deadline_s, sig, sig_at):
        fd = os.pidfd_open(pid)
        sent = None
        hung = None
        try:
            while True:
                now = time.monotonic() - t0
                until = deadline_s - now
                if sig is not None and sent is None:
                    until = min(until, sig_at - now)
                r, _, _ = select.select([fd], [], [], max(0.0, until))
                if r:
                    break
                now = time.monotonic() - t0
                if sig is not None and sent is None and now >= sig_at:
                    os.kill(pid, sig)
                    sent = sig
                elif now >= deadline_s:
                    hung = self.stacks(pid)
                    os.killpg(pid, signal.SIGKILL)
            _, status, ru = os.wait4(pid, 0)
        finally:
            os.close(fd)
        return os.waitstatus_to_exitcode(status), ru, hung, sent

    @staticmethod
    def stacks(pid):
        """Each thread's state and kernel stack, then gdb's stacks (gdb
        cannot attach once the main thread has exited; a live thread can)."""
        text = ""
        tasks = []
        try:
            tasks = sorted(os.listdir("/proc/%d/task" % pid), key=int)
        except OSError:
            pass
        for tid in tasks:
            base = "/proc/%d/task/%s/" % (pid, tid)
            parts = []
            for name in ("comm", "wchan", "syscall", "stack"):
                try:
                    parts.append("%s: %s" % (name, open(base + name).read().strip()))
                except OSError as e:
                    parts.append("%s: (%s)" % (name, e.strerror))
            try:
                state = open(base + "stat").read().rsplit(")", 1)[1].split()[0]
            except OSError:
                state = "?"
            text += "task %s state %s\n  %s\n" % (tid, state, "\n  ".join(parts))
        live = [t for t in tasks if t != str(pid)] if tasks else []
        target = str(pid)
        try:
            if open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0] == "Z" and live:
                target = live[0]
        except OSError:
            pass
        r = subprocess.run(["gdb", "-p", target, "-batch", "-nx", "-ex", "thread apply all bt"],
                           capture_output=True, text=True, timeout=120)
        return text + "\n" + r.stdout[-20000:] + r.stderr[-2000:]

    def check_gone(self, pid, res):
        """No process of the tool's session outlives it."""
        left = []
        for d in os.listdir("/proc"):
            if not d.isdigit():
                continue
            try:
                stat = open("/proc/%s/stat" % d).read()
            except OSError:
                continue
            fields = stat.rsplit(")", 1)[1].split()
            if int(fields[3]) == pid and fields[0] != "Z":  # session id
                left.append(int(d))
        if left:
            for p in left:
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
            res.setdefault("problems", []).append("processes left behind: %s" % left)

    # ---- the invariants every run shares --------------------------------------
    def judge(self, res, check_ok, check_failed, logs_failures=False):
        """Applies the shared rules and the kind's own; records the outcome."""
        problems = list(res.get("problems", []))
        err = res["err"].decode("utf-8", "replace")
        if res["hung"]:
            problems.append("ran past its deadline (stacks kept)")
        if SANITIZER.search(err):
            problems.append("sanitizer or crash report on standard error")
        status = res["status"]
        outcome = None
        if not problems:
            try:
                if status == res.get("expected_status", 0):
                    check_ok(res)
                    outcome = "failed" if (logs_failures and res.get("reported")) else "ok"
                else:
                    if res["signal"] is None:
                        if status != 2:
                            raise Breach("failed with status %d, not 2" % status)
                        if not err.strip():
                            raise Breach("failed with nothing on standard error")
                    elif status not in (2, -res["signal"], 128 + res["signal"]):
                        raise Breach("ended by signal %d with status %d" % (res["signal"], status))
                    check_failed(res)
                    outcome = "failed"
            except Breach as b:
                problems.append(str(b))
        if problems:
            outcome = "breach"
            self.keep_breach(res, problems)
        last = err.strip().splitlines()[-1:] if err.strip() else [""]
        line = {"op": res["op"], "argv": res["argv"], "outcome": outcome, "status": status,
                "elapsed": round(res["elapsed"], 3), "signal": res["signal"], "traced": res["debug"],
                "faults": res["faults"], "last_error_line": last[0][-300:],
                "details": res.get("details", {})}
        with self.lock:
            self.ops_log.write(json.dumps(line) + "\n")
        with self.lock:
            s = self.stats[res["op"]]
            s["ops"] += 1
            s[outcome] += 1
            s["t_fault" if res["faults"] else "t_clean"].append(res["elapsed"])
            s["rss"] = max(s["rss"], res["rss_kib"])
            s.setdefault("signals", 0)
            s["signals"] += 1 if res["signal"] else 0
            s.setdefault("traced", 0)
            s["traced"] += 1 if res["debug"] else 0
        return outcome

    def keep_breach(self, res, problems):
        os.makedirs(self.breach_dir, exist_ok=True)
        with self.lock:
            n = len(self.breaches) + 1
            self.breaches.append(problems)
        rec = {"seed": self.args.seed, "rate": self.args.rate, "op": res["op"],
               "command": ["quillmere-cli"] + res["argv"], "cwd": res["cwd"],
               "traced": res["debug"], "signal": res["signal"], "status": res["status"],
               "elapsed_s": round(res["elapsed"], 3), "fault_schedule": res["faults"],
               "problems": problems, "stdout_tail": res["out"][-4000:].decode("utf-8", "replace"),
               "stderr_tail": res["err"][-8000:].decode("utf-8", "replace"),
               "details": res.get("details", {})}
        if res["hung"]:
            rec["stacks"] = res["hung"]
        path = os.path.join(self.breach_dir, "%03d-%s.json" % (n, res["op"].replace(" ", "-")))
        self.write(path, json.dumps(rec, indent=2) + "\n")
        print("soak: BREACH %s: %s (%s)" % (res["op"], "; ".join(problems), path), flush=True)

    @staticmethod
    def clean_folder(cwd, allowed):
        extra = sorted(set(os.listdir(cwd)) - set(allowed))
        if extra:
            raise Breach("files left in the working folder: %s" % extra)

    def store_object(self, bucket, key):
        """Streams an object straight from the store (no proxy)."""
        return urllib.request.urlopen("http://%s/%s/%s" % (self.store, bucket, key), timeout=120)

    def object_digest(self, bucket, key, limit=None):
        with self.store_object(bucket, key) as r:
            return sha256_stream(r, limit)

    # ---- s3 put -------------------------------------------------------------
    def pick_size(self, rng):
        cap = self.args.max_mib * MIB
        r = rng.random()
        if r < 0.1:
            return 0
        if r < 0.45:
            return rng.randint(1, 256 << 10)
        if r < 0.8:
            return rng.randint(256 << 10, min(cap, 16 * MIB))
        if r < 0.9 or cap < ARCHIVE_THRESHOLD:
            return rng.randint(min(cap, 16 * MIB), min(cap, 60 * MIB))
        return rng.randint(ARCHIVE_THRESHOLD - 1, cap)

    def op_put(self, w, rng):
        size = self.pick_size(rng)
        src = os.path.join(w["dir"], "src-%d.bin" % rng.randint(0, 1 << 30))
        with open(src, "wb") as f:
            left = size
            r = random.Random(rng.random())
            while left > 0:
                n = min(left, 4 * MIB)
                f.write(r.randbytes(n))
                left -= n
        digest, _ = sha256_file(src)
        cwd = self.op_dir(w)
        tmp_before = self.tmp_uuids()
        res = self.run("s3 put", ["s3", "put", "-f", src, "-d", "soak"], cwd, w["home"],
                       60 + size / MIB, rng)
        res["details"] = {"size": size, "sha256": digest, "source": src}

        def ok(res):
            out = res["out"].decode("utf-8", "replace")
            fields = dict(re.findall(r"^([A-Za-z_0-9]+): (.*)$", out, re.M))
            meta, key = fields.get("MetaID", ""), fields.get("S3_Key", "")
            if not meta or not key:
                raise Breach("success without the record's display")
            if os.path.exists("/tmp/" + meta):
                raise Breach("archive /tmp/%s left after success" % meta)
            head = urllib.request.urlopen(urllib.request.Request(
                "http://%s/%s/%s" % (self.store, STORE_BUCKET, key), method="HEAD"), timeout=60)
            length = int(head.headers["Content-Length"])
            etag = head.headers["ETag"].strip('"')
            if fields.get("Content_length") != str(length):
                raise Breach("recorded length %s, stored %d" % (fields.get("Content_length"), length))
            if fields.get("Etag", "").strip('"') != etag:
                raise Breach("recorded ETag %s, stored %s" % (fields.get("Etag"), etag))
            if size < ARCHIVE_THRESHOLD:
                got, n = self.object_digest(STORE_BUCKET, key)
                if (got, n) != (digest, size):
                    raise Breach("stored object differs from the source (%d of %d bytes)" % (n, size))
                stored = got
            else:
                with self.store_object(STORE_BUCKET, key) as r:
                    tar = tarfile.open(fileobj=r, mode="r|gz")
                    members = []
                    for m in tar:
                        h = hashlib.sha256()
                        f = tar.extractfile(m)
                        while True:
                            c = f.read(MIB)
                            if not c:
                                break
                            h.update(c)
                        members.append((m.name, m.size, h.hexdigest()))
                if members != [(os.path.basename(src), size, digest)]:
                    raise Breach("archive holds %r" % (members,))
                stored, _ = self.object_digest(STORE_BUCKET, key)
            with self.lock:
                self.put_pool.append((meta, length, stored))
                del self.put_pool[:-50]
            self.clean_folder(cwd, [])

        def failed(res):
            self.clean_folder(cwd, [])
            # A failed upload may leave its archive (nothing names it as
            # complete), but never a second one per run.
            new = self.tmp_uuids() - tmp_before
            if size < ARCHIVE_THRESHOLD and any(self.archive_of(u, src) for u in new):
                raise Breach("an archive was built for a file below the threshold")
            for u in new:
                if self.archive_of(u, src):
                    os.unlink("/tmp/" + u)

        self.judge(res, ok, failed)
        os.unlink(src)
        shutil.rmtree(cwd, ignore_errors=True)

    @staticmethod
    def tmp_uuids():
        pat = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
        return {n for n in os.listdir("/tmp") if pat.match(n)}

    @staticmethod
    def archive_of(uuid, src):
        """Whether /tmp/uuid is an archive of src (its gzip stream names it)."""
        try:
            import gzip
            with gzip.open("/tmp/" + uuid) as g:
                head = g.read(512)
            return head[:100].rstrip(b"\0") == os.path.basename(src).encode()
        except (OSError, EOFError):
            return False

    # ---- s3 get -------------------------------------------------------------
    def op_get(self, w, rng):
        with self.lock:
            pool = list(self.put_pool[-10:])
        if not pool:
            return self.op_put(w, rng)
        meta, length, stored = rng.choice(pool)
        cwd = self.op_dir(w)
        res = self.run("s3 get", ["s3", "get", "-m", meta], cwd, w["home"], 60 + length / MIB, rng)
        res["details"] = {"meta": meta, "length": length, "sha256": stored}
        name = meta + ".tar"
        path = os.path.join(cwd, name)

        def ok(res):
            if not os.path.exists(path):
                raise Breach("success without the file")
            got, n = sha256_file(path)
            if (got, n) != (stored, length):
                raise Breach("downloaded %d bytes that differ from the stored %d" % (n, length))
            if b"download success" not in res["out"]:
                raise Breach("success without its last line")
            self.clean_folder(cwd, [name])

        def failed(res):
            self.clean_folder(cwd, [name])
            if not os.path.exists(path):
                return
            n = os.path.getsize(path)
            res["details"]["left_bytes"] = n
            if n > length:
                raise Breach("a failed download left %d bytes of a %d-byte object" % (n, length))
            # What is left is the object's first n bytes, nothing else (all of
            # them only when all arrived).
            got, _ = sha256_file(path)
            want, _ = self.object_digest(STORE_BUCKET, self.key_of(meta), limit=n)
            if got != want:
                raise Breach("a failed download left %d bytes that are not the object's prefix" % n)

        self.judge(res, ok, failed)
        shutil.rmtree(cwd, ignore_errors=True)

    def key_of(self, meta):
        r = subprocess.run([self.cli, "s3", "head", "-m", meta], env=self.env(self.direct_home, True),
                           capture_output=True, text=True, timeout=60)
        m = re.search(r"^S3_Key: (.*)$", r.stdout, re.M)
        if not m:
            raise Breach("cannot read the record back: " + r.stderr)
        return m.group(1)

    # ---- maps -----------------------------------------------------------------
    def map_folder(self, rng, map_id):
        d = os.path.join(self.map_root, map_id)
        os.makedirs(d)
        r = random.Random(rng.random())
        files = {"map.pgm": b"P5\n64 64\n255\n" + r.randbytes(rng.choice((0, 4096, rng.randint(1, 12 * MIB)))),
                 "map.pbstream": r.randbytes(rng.randint(0, 20 * MIB)),
                 "map.yaml": b"image: /data/old/usemap.pgm\nresolution: 0.05\norigin: [1.5, -2, 0]\n"
                             b"negate: 0\noccupied_thresh: 0.65\nfree_thresh: 0.196\n"}
        for name, data in files.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        return d, {k: hashlib.sha256(v).hexdigest() for k, v in files.items()}, files

    @staticmethod
    def yaml_whole(path, original):
        """map.yaml as written, or with its image line rewritten; nothing else."""
        got = open(path, "rb").read()
        if got == original:
            return
        a, b = got.split(b"\n"), original.split(b"\n")
        same = len(a) == len(b) and all(x == y for x, y in zip(a, b) if not y.startswith(b"image:"))
        image = [x for x in a if x.startswith(b"image:")]
        if not same or len(image) != 1 or not image[0].strip().endswith(b".pgm"):
            raise Breach("map.yaml is not whole: %r" % got[:300])

    def check_zone(self, map_id, files, yaml_path, res, upload):
        data, info, ver = self.requests.zone_of(map_id)
        if data is None or info is None:
            raise Breach("success without the zone records")
        expect = {"OriginalAddr": files["map.pgm"], "PBStreamAddr": files["map.pbstream"],
                  "MapYamlAddr": open(yaml_path, "rb").read()}
        for field, want in expect.items():
            key = info.get(field, "")
            got, n = self.object_digest(MAP_BUCKET, key)
            if (got, n) != (hashlib.sha256(want).hexdigest(), len(want)):
                raise Breach("object %s (%s) is not the map file: %d bytes of %d" %
                             (field, key, n, len(want)))
        if upload:
            if ver is None:
                raise Breach("upload without its verification record")
            for field, name in (("usemap_pgm_md5", "map.pgm"), ("map_pbstream_md5", "map.pbstream")):
                if ver.get(field) != hashlib.md5(files[name]).hexdigest():
                    raise Breach("%s is not the file's" % field)

    def op_map_upload(self, w, rng):
        map_id = new_uuid()
        d, _, files = self.map_folder(rng, map_id)
        cwd = self.op_dir(w)
        res = self.run("map upload", ["customer", "map", "upload", "-m", map_id, "-c", CUSTOMER,
                                      "-e", "2", "-n", "soak", "-b", "B", "-f", "1"],
                       cwd, w["home"], 120, rng)
        yaml_path = os.path.join(d, "map.yaml")

        def ok(res):
            self.yaml_whole(yaml_path, files["map.yaml"])
            self.clean_folder(d, list(files))
            self.clean_folder(cwd, [])
            if b"101300002" in res["err"]:
                res["reported"] = True  # an object failed to store: logged, the run goes on
                return
            self.check_zone(map_id, files, yaml_path, res, True)

        def failed(res):
            self.yaml_whole(yaml_path, files["map.yaml"])
            self.clean_folder(d, list(files))
            self.clean_folder(cwd, [])

        self.judge(res, ok, failed, logs_failures=True)
        shutil.rmtree(d, ignore_errors=True)
        shutil.rmtree(cwd, ignore_errors=True)

    def op_map_import(self, w, rng):
        map_id = new_uuid()
        d, _, files = self.map_folder(rng, map_id)
        self.sql("INSERT INTO work_map (uuid, robot_id, name, zones, original_addr, pbstream_addr, "
                 "inuse_addr, resolution, origin, occupied_thresh, free_thresh, edit_layouts, "
                 "segmentation, pre_map_id) VALUES ('%s', 'r1', 'soak', "
                 "'[{\"id\":\"bs-1\",\"type\":\"bs\",\"desc_type\":\"central\",\"name\":\"d\"}]', "
                 "'o', 'p', 'i', 0.05, '[1,2,0]', 65, 25, '[{\"type\":\"wall\"}]', "
                 "'{\"polygon\":[{\"name\":\"s\",\"HAIC_level\":1}]}', '')" % map_id)
        cwd = self.op_dir(w)
        res = self.run("map import", ["customer", "map", "import", "-m", map_id, "-c", CUSTOMER],
                       cwd, w["home"], 120, rng)
        yaml_path = os.path.join(d, "map.yaml")

        def ok(res):
            if open(yaml_path, "rb").read() != files["map.yaml"]:
                raise Breach("the import changed map.yaml")
            self.clean_folder(d, list(files))
            self.clean_folder(cwd, [])
            if re.search(rb"101300002|upload map failed|fail,err", res["err"]):
                res["reported"] = True
                return
            self.check_zone(map_id, files, yaml_path, res, False)

        def failed(res):
            if open(yaml_path, "rb").read() != files["map.yaml"]:
                raise Breach("the import changed map.yaml")
            self.clean_folder(d, list(files))
            self.clean_folder(cwd, [])

        self.judge(res, ok, failed, logs_failures=True)
        shutil.rmtree(d, ignore_errors=True)
        shutil.rmtree(cwd, ignore_errors=True)

    # ---- reads with a fixed answer ---------------------------------------------
    READS = [
        ("config", ["config", "file", "list"], False),
        ("config", ["config", "label", "list"], False),
        ("config", ["config", "robot-value", "list"], False),
        ("ota", ["ota", "channel-list"], True),
        ("customer", ["customer", "map", "list"], False),
        ("customer", ["customer", "zone", "list"], False),
        ("customer", ["customer", "zone", "list-data"], False),
        ("robots", ["robots"], False),
        ("completion", ["__complete", "robot", "ping", "-r", ""], False),
        ("completion", ["__complete", "s3", "put", "--s3ServerKey", ""], False),
    ]

    def calibrate(self):
        """The answer of each read, without faults: what a success must print."""
        self.reference = {}
        for _, argv, _ in self.READS:
            r = subprocess.run([self.cli] + argv, env=self.env(self.read_home, True),
                               capture_output=True, timeout=120)
            if r.returncode != 0:
                raise SystemExit("soak: %s failed without faults: %r" % (argv, r.stderr))
            self.reference[tuple(argv)] = r.stdout

    def op_read(self, w, rng):
        kind, argv, logs_failures = rng.choice(self.READS)
        cwd = self.op_dir(w)
        res = self.run(kind, argv, cwd, self.read_home, 60, rng)
        want = self.reference[tuple(argv)]

        def ok(res):
            self.clean_folder(cwd, [])
            if res["out"] == want:
                return
            if logs_failures and res["out"] == b"" and res["err"].strip():
                res["reported"] = True
                return
            # Completion gives no candidates, and says nothing, when the
            # platform fails it: only a fault on its own connections may.
            if argv[0] == "__complete" and res["faults"] and re.fullmatch(rb":\d+\n", res["out"]):
                res["reported"] = True
                return
            raise Breach("success with another answer: %r" % res["out"][:400])

        def failed(res):
            self.clean_folder(cwd, [])

        self.judge(res, ok, failed, logs_failures=True)
        shutil.rmtree(cwd, ignore_errors=True)

    # ---- remote shells -----------------------------------------------------------
    def op_shell(self, w, rng):
        robots = [r["id"] for r in self.fleet["TESTING"] if r.get("online") and r.get("on_gateway")]
        robot = rng.choice(robots)
        cwd = self.op_dir(w)
        sid = self.shell_session(w, rng, "shell create", ["robot", "shell", "create", "-r", robot],
                                 cwd, robot, None)
        if sid:
            with self.lock:
                self.sessions[sid] = robot
            res = self.run("shell list", ["robot", "shell", "list", "-r", robot], cwd, w["home"], 60, rng)

            def listed(res):
                if sid.encode() not in res["err"]:
                    raise Breach("a detached session is missing from the list")
            self.judge(res, listed, lambda res: None)
            self.shell_session(w, rng, "shell attach",
                               ["robot", "shell", "attach", "-r", robot, "-s", sid], cwd, robot, sid)
            res = self.run("shell close", ["robot", "shell", "close", "-r", robot, "-s", sid],
                           cwd, w["home"], 60, rng)
            if self.judge(res, lambda res: None, lambda res: None) == "ok":
                with self.lock:
                    self.closed.add(sid)
        shutil.rmtree(cwd, ignore_errors=True)

    def shell_session(self, w, rng, op, argv, cwd, robot, sid):
        """Runs create or attach in a pseudo-terminal: waits for the session,
        types, resizes, then detaches (a hang-up) or types exit. Returns the
        session id, or None when there was none."""
        master, slave = pty.openpty()
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
        initial = termios.tcgetattr(slave)
        debug = rng.random() < 0.2
        env = self.env(w["home"], debug=debug)
        t0 = time.monotonic()
        deadline = 60.0
        pid = os.fork()
        if pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.close(master)
                os.chdir(cwd)
                os.execve(self.cli, [self.cli] + argv, env)
            finally:
                os._exit(127)
        with self.lock:
            self.running.add(pid)
        pidfd = os.pidfd_open(pid)
        got = bytearray()
        notes = []
        rss_samples = []
        fd_samples = []

        def read_until(needle, limit):
            end = min(t0 + deadline, time.monotonic() + limit)
            while needle not in got:
                left = end - time.monotonic()
                if left <= 0:
                    return False
                r, _, _ = select.select([master, pidfd], [], [], left)
                if not r or master not in r:  # the time is up, or the tool has ended
                    return False
                try:
                    chunk = os.read(master, 1 << 16)
                except OSError:
                    return False
                if not chunk:
                    return False
                got.extend(chunk)
            return True

        def fds():
            try:
                return len(os.listdir("/proc/%d/fd" % pid))
            except OSError:
                return None

        def rss():
            try:
                for line in open("/proc/%d/status" % pid):
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
            except OSError:
                return None

        end_by = rng.choice(("hangup", "exit", "signal"))
        sig = rng.choice(SIGNALS)
        attached = read_until(b"Attached to session ", 30)
        m = re.search(rb"Created session ([0-9a-f-]{36})", bytes(got))
        if m:
            sid = m.group(1).decode()
            with self.lock:
                self.sessions[sid] = robot
        if attached:
            read_until(b"\n", 5)
            m = re.search(rb"Attached to session ([0-9a-f-]{36})", bytes(got))
            sid = m.group(1).decode() if m else sid
            if op == "shell create":
                read_until(b"robot$ ", 20)
            rss_samples.append(rss())
            fd_samples.append(fds())
            for i in range(rng.randint(1, 30)):
                n = rng.randint(1, 1 << 20)
                os.write(master, b"echo soak-$((%d*3))\r" % n)
                if not read_until(b"soak-%d\r\n" % (n * 3), 20):
                    notes.append("typed line %d not echoed" % i)
                    break
                if rng.random() < 0.3:
                    rows, cols = rng.randint(10, 80), rng.randint(20, 250)
                    mark = self.requests.winch_mark()
                    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
                    # Keys typed now may overtake the window change (they go
                    # out on another task): ask the size once it has gone.
                    if not self.requests.wait_winch(mark, rows, cols, 20):
                        notes.append("window change to %dx%d not sent" % (rows, cols))
                        break
                    os.write(master, b"stty size\r")
                    if not read_until(b"%d %d\r\n" % (rows, cols), 20):
                        notes.append("resize to %dx%d not seen" % (rows, cols))
                        break
            rss_samples.append(rss())
            fd_samples.append(fds())
        if end_by == "exit" and sid:
            os.write(master, b"exit\r")
        elif end_by == "signal":
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        else:
            try:
                os.kill(pid, signal.SIGHUP)  # the window closes
            except OSError:
                pass
        # Drain the terminal until the tool is gone, bounded by the deadline.
        fd = pidfd
        hung = None
        while True:
            left = t0 + deadline - time.monotonic()
            r, _, _ = select.select([fd, master], [], [], max(0.0, left))
            if fd in r:
                break
            if master in r:
                try:
                    chunk = os.read(master, 1 << 16)
                    got.extend(chunk)
                except OSError:
                    pass
                continue
            hung = self.stacks(pid)
            os.killpg(pid, signal.SIGKILL)
        os.close(fd)
        _, status, ru = os.wait4(pid, 0)
        while True:
            r, _, _ = select.select([master], [], [], 0)
            if not r:
                break
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:
                break
            if not chunk:
                break
            got.extend(chunk)
        final = termios.tcgetattr(slave)
        os.close(master)
        os.close(slave)
        status = os.waitstatus_to_exitcode(status)
        with self.lock:
            self.running.discard(pid)
            faults = self.fault_log.pop(pid, [])
        res = {"op": op, "argv": argv, "cwd": cwd, "status": status,
               "elapsed": time.monotonic() - t0, "rss_kib": ru.ru_maxrss, "debug": debug,
               "signal": None, "faults": faults, "hung": hung, "out": bytes(got), "err": bytes(got),
               "details": {"ended_by": end_by, "notes": notes, "rss_kib": rss_samples,
                           "fds": fd_samples}}
        if end_by == "signal":
            res["signal"] = int(sig)
        elif end_by == "hangup":
            # A closed window is how one detaches: the expected end.
            res["signal"] = int(signal.SIGHUP)
            if status in (-signal.SIGHUP, 128 + signal.SIGHUP):
                res["expected_status"] = status
        self.check_gone(pid, res)

        def restored(res):
            if final != initial:
                raise Breach("terminal modes not restored")
            if notes and not faults and res["signal"] in (None, signal.SIGHUP) and not (
                    end_by == "signal"):
                raise Breach("with no fault on its connections: " + "; ".join(notes))
            if len(rss_samples) == 2 and None not in rss_samples and \
                    rss_samples[1] > rss_samples[0] + 16 * 1024:
                raise Breach("memory grew from %d to %d KiB while attached" % tuple(rss_samples))
            if len(fd_samples) == 2 and None not in fd_samples and fd_samples[1] > fd_samples[0] + 4:
                raise Breach("descriptors grew from %d to %d while attached" % tuple(fd_samples))

        # Typing exit ends the robot's shell: the tool then fails with the
        # robot's disconnect, as it should.
        disconnected = end_by == "exit" and status == 2 and \
            bytes(got).rstrip().endswith(b"Robot Disconnected")
        if disconnected:
            res["expected_status"] = 2
        self.judge(res, restored, restored)
        if disconnected:
            with self.lock:
                self.closed.add(sid)
            return None
        return sid

    # ---- the run -------------------------------------------------------------
    def op_dir(self, w):
        w["n"] += 1
        d = os.path.join(w["dir"], "op%d" % w["n"])
        os.makedirs(d)
        return d

    def worker(self, name, ops, env):
        rng = random.Random("%s:%s" % (self.args.seed, name))
        w = {"name": name, "dir": os.path.join(self.out, "work", name), "n": 0,
             "home": self.home(name, env)}
        os.makedirs(w["dir"], exist_ok=True)
        count = 0
        while time.monotonic() < self.deadline and count < 100000:
            count += 1
            op = rng.choice(ops)
            try:
                op(w, rng)
            except Exception as e:  # a fault of the harness, not of the tool
                import traceback
                traceback.print_exc()
                with self.lock:
                    self.stats["harness"]["ops"] += 1
                    self.stats["harness"]["breach"] += 1
                    self.breaches.append(["harness error: %r" % e])

    def sandbox_usage(self):
        pid = self.sandbox.pid
        fds = len(os.listdir("/proc/%d/fd" % pid))
        rss = 0
        for line in open("/proc/%d/status" % pid):
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
        kids = [int(p) for p in open("/proc/%d/task/%d/children" % (pid, pid)).read().split()]
        return fds, rss, kids

    def main(self):
        self.start()
        try:
            self.direct_home = self.home("direct", "TESTING")
            self.read_home = self.home("reads", "QA")
            # The map table exists before anyone inserts a row.
            subprocess.run([self.cli, "customer", "map", "import", "-m", new_uuid(), "-c", CUSTOMER],
                           env=self.env(self.direct_home, True), capture_output=True, timeout=120)
            self.calibrate()
            base_fds, base_rss, base_kids = self.sandbox_usage()
            plan = [("s3-a", [self.op_put, self.op_put, self.op_get], "TESTING"),
                    ("s3-b", [self.op_get, self.op_put, self.op_get], "TESTING"),
                    ("maps", [self.op_map_upload, self.op_map_import], "TESTING"),
                    ("shell", [self.op_shell], "TESTING"),
                    ("reads", [self.op_read], "QA")]
            started = time.monotonic()
            self.deadline = started + self.args.seconds
            if self.args.only:
                plan = [p for p in plan if p[0] in self.args.only.split(",")]
            threads = [threading.Thread(target=self.worker, args=p) for p in plan]
            samples = []
            for t in threads:
                t.start()
            while any(t.is_alive() for t in threads):
                samples.append(self.sandbox_usage()[1])
                next(t for t in threads if t.is_alive()).join(10)
            wall = time.monotonic() - started
            for p in self.proxies.values():
                p.enabled = False
            self.final_checks(base_fds, base_rss, base_kids, samples)
            self.table(wall, base_rss, samples)
        finally:
            self.deadline = 0  # workers stop after the operation they are in
            self.stop()
        return 1 if self.breaches else 0

    def final_checks(self, base_fds, base_rss, base_kids, samples):
        """What a run must leave: every session it did not close still listed
        with a shell of its own, the others gone; the sandbox's descriptors
        back near where they were; nothing in the archive folder."""
        with self.lock:
            closed = set(self.closed)
        listed = set()
        for robot in {r["id"] for r in self.fleet["TESTING"] if r.get("online") and r.get("on_gateway")}:
            r = subprocess.run([self.cli, "robot", "shell", "list", "-r", robot],
                               env=self.env(self.direct_home, True), capture_output=True, text=True,
                               timeout=60)
            for sid in re.findall(r"\] ([0-9a-f-]{36}) seconds:", r.stderr):
                listed.add(sid)
                subprocess.run([self.cli, "robot", "shell", "close", "-r", robot, "-s", sid],
                               env=self.env(self.direct_home, True), capture_output=True, timeout=60)
        closed_yet_listed = listed & closed
        self.leftover = {"shell sessions created": len(self.sessions),
                         "closed by the tool": len(closed),
                         "listed at the end": len(listed),
                         "of them closed by the tool before": len(closed_yet_listed)}
        if closed_yet_listed:
            self.breaches.append(["sessions closed with status 0 still listed: %s" % closed_yet_listed])
            print("soak: BREACH sessions closed but still listed: %s" % closed_yet_listed)
        # Connections the proxies held end with them; give the sandbox a bounded
        # while to let go of them.
        limit = time.monotonic() + 20
        fds, rss, kids = self.sandbox_usage()
        while (fds > base_fds + 16 or len(kids) > len(base_kids)) and time.monotonic() < limit:
            time.sleep(0.2)
            fds, rss, kids = self.sandbox_usage()
        self.leftover.update({"sandbox descriptors": "%d -> %d" % (base_fds, fds),
                              "sandbox children": "%d -> %d" % (len(base_kids), len(kids)),
                              "sandbox RSS MiB": "%.0f -> %.0f" % (base_rss / 1024, rss / 1024)})
        if fds > base_fds + 16:
            self.breaches.append(["sandbox descriptors grew from %d to %d" % (base_fds, fds)])
        if len(kids) > len(base_kids):
            self.breaches.append(["sandbox children grew from %d to %d" % (len(base_kids), len(kids))])
        step = max(1, len(samples) // 12)
        self.leftover["sandbox RSS MiB over the run"] = " ".join(
            "%.0f" % (v / 1024) for v in samples[::step])
        third = len(samples) // 3
        if third >= 2:
            early = sum(samples[third:2 * third]) / third
            late = sum(samples[-third:]) / third
            self.leftover["sandbox RSS, middle vs last third MiB"] = "%.0f / %.0f" % (early / 1024,
                                                                                    late / 1024)
            if late > 2 * early + 100 * 1024:
                self.breaches.append(["sandbox memory grew: %.0f MiB to %.0f MiB" %
                                      (early / 1024, late / 1024)])

    def table(self, wall, base_rss, samples):
        def ms(v):
            return "-" if v is None else "%.0f" % (v * 1000)
        print()
        print("soak: seed %d, fault rate %.2f, %.0f s, build %s" % (self.args.seed, self.args.rate,
                                                                   wall, self.build))
        head = "%-14s %6s %6s %7s %7s %6s %6s | %7s %7s | %7s %7s | %8s" % (
            "kind", "ops", "ok", "failed", "breach", "traced", "signal",
            "p50 ms", "p99 ms", "p50 f", "p99 f", "peak MiB")
        print(head)
        print("-" * len(head))
        tot = collections.Counter()
        for kind in sorted(self.stats):
            s = self.stats[kind]
            print("%-14s %6d %6d %7d %7d %6d %6d | %7s %7s | %7s %7s | %8.1f" % (
                kind, s["ops"], s["ok"], s["failed"], s["breach"], s.get("traced", 0),
                s.get("signals", 0), ms(percentile(s["t_clean"], 50)),
                ms(percentile(s["t_clean"], 99)), ms(percentile(s["t_fault"], 50)),
                ms(percentile(s["t_fault"], 99)), s["rss"] / 1024))
            for k in ("ops", "ok", "failed", "breach"):
                tot[k] += s[k]
        print("%-14s %6d %6d %7d %7d" % ("all", tot["ops"], tot["ok"], tot["failed"], tot["breach"]))
        print("(p50/p99: operations with no fault on their connections | with one or more)")
        print()
        print("faults injected: " + ", ".join("%s %d" % kv for kv in sorted(self.fault_counts.items()))
              + " (%d on connections of no running operation)" % self.unowned_faults)
        for k, v in self.leftover.items():
            print("%s: %s" % (k, v))
        print("invariant breaches: %d%s" % (len(self.breaches),
                                           " (kept in %s)" % self.breach_dir if self.breaches else ""))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--minutes", type=float)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--rate", type=float, default=0.15, help="share of connections with a fault")
    ap.add_argument("--build", default=os.path.join(ROOT, "build/release"))
    ap.add_argument("--out", help="folder for the run's state and breaches (default: a new one)")
    ap.add_argument("--signal-share", type=float, default=0.1,
                    help="share of runs ended by a signal at a random moment")
    ap.add_argument("--only", help="workers to run, of s3-a,s3-b,maps,shell,reads")
    ap.add_argument("--max-mib", type=int, default=150, help="largest file put")
    args = ap.parse_args()
    if args.minutes:
        args.seconds = args.minutes * 60
    # An ignored signal stays ignored across exec: under nohup the tool would
    # ignore the hang-ups the soak sends it. A handler of our own is reset.
    for sig in SIGNALS:
        if signal.getsignal(sig) == signal.SIG_IGN:
            signal.signal(sig, lambda *_: None)

    def interrupted(*_):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupted)  # stops the sandbox and MariaDB too
    if not os.access(os.path.join(args.build, "quillmere-cli"), os.X_OK):
        print("soak: no quillmere-cli in %s" % args.build, file=sys.stderr)
        return 2
    return Soak(args).main()


if __name__ == "__main__":
    sys.exit(main())
