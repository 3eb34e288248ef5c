#!/usr/bin/env python3
"""Drives a running server (127.0.0.1:3000) through the attacks on the pools
request bodies share, and what everyone else sees meanwhile.

    bodies.py DATABASE BIG_TREE      (the arguments of drive.py; the tree is unused)
    SERVER_PID=1234 bodies.py ...    (else the server is found by its working folder)
    BODIES_SECONDS=15 bodies.py ...  (how long each attack is measured)

The attacks, each on its own, held while it is measured:
  - 1,100 anonymous connections from 4 addresses announce 64 KiB sign-in
    bodies and send nothing (reconnecting when the server ends them);
  - one signed-in user's 64 connections to POST /api/playlists announcing
    1 MiB and trickling 1.1 KB/s each;
  - one user's 60 playback commands announcing 9 MiB, sent fast up to 8 MiB,
    then a byte a minute;
  - one user's 10,500 large playback commands announcing 9 MiB and sending a
    few KiB, then a byte a minute.
Beside each: other users' sign-ins (POST /api/auth/login) and playback
commands (p50, p99, maximum in ms, and their status codes), then the
server's resident memory, its open descriptors, what its spool files hold
(from /proc/<pid>) and the "Too many open files" lines of its log.
"""
import collections
import os
import subprocess
import sys
import threading
import time

import drive
from drive import HOST, PORT, Sample, forwarded_for, request, server_pid, session_of

DATABASE = drive.DATABASE
SECONDS = float(os.environ.get("BODIES_SECONDS", "15"))
PER_PROCESS = 5000  # client sockets per holder process


def server_figures(pid):
    """(RSS MiB, open descriptors, spooled MiB, spool files)."""
    rss = 0
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) / 1024
    descriptors, spooled, files = 0, 0, 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        descriptors += 1
        path = "/proc/%d/fd/%s" % (pid, fd)
        try:
            target = os.readlink(path)
            if target.endswith("(deleted)") and ("/#" in target or "auralcrate-body-" in target):
                spooled += os.stat(path).st_size
                files += 1
        except OSError:
            continue
    return rss, descriptors, spooled / (1 << 20), files


def too_many_open_files():
    log = os.path.join(os.path.dirname(os.path.abspath(DATABASE)), "server.log")
    try:
        with open(log, errors="replace") as text:
            return sum(1 for line in text if "Too many open files" in line)
    except OSError:
        return 0


# ---- the holders: processes that keep bodies unfinished -------------------

HOLDER = r'''
import selectors, socket, sys, time
count, path, length, first, rate, cookie = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6]
addresses = sys.argv[7].split(",")
# A trickle below a byte a second sends one byte every 1/rate s.
interval = 1.0 if rate >= 1 else (1.0 / rate if rate > 0 else 0)
piece = b" " * max(1, int(rate))
host, port = sys.argv[8], int(sys.argv[9])
sel = selectors.DefaultSelector()
state = {}
n = [0]
def opened():
    s = socket.socket()
    s.setblocking(False)
    try:
        s.connect((host, port))
    except BlockingIOError:
        pass
    except OSError:
        s.close(); return
    n[0] += 1
    head = "POST %s HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n" % (path, addresses[n[0] % len(addresses)], length)
    if cookie != "-":
        head += "Cookie: session=%s\r\n" % cookie
    body = (b"[" + b" " * (first - 1)) if first > 0 else b""
    state[s] = {"out": (head + "\r\n").encode() + body, "due": time.monotonic() + interval}
    sel.register(s, selectors.EVENT_WRITE | selectors.EVENT_READ)
def gone(s):
    try:
        sel.unregister(s)
    except (KeyError, ValueError):
        pass
    s.close(); state.pop(s, None)
    opened()
for _ in range(count):
    opened()
print("up", flush=True)
while True:
    now = time.monotonic()
    for key, events in sel.select(timeout=0.2):
        s = key.fileobj
        if s not in state:
            continue
        if events & selectors.EVENT_READ:
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            gone(s)  # answered (refused or ended) or closed: a new one takes its place
            continue
        st = state[s]
        if st["out"]:
            try:
                sent = s.send(st["out"])
                st["out"] = st["out"][sent:]
            except BlockingIOError:
                pass
            except OSError:
                gone(s); continue
            if not st["out"]:
                sel.modify(s, selectors.EVENT_READ)
    if rate > 0:
        for s, st in list(state.items()):
            if st["out"] or now < st["due"]:
                continue
            st["due"] = now + interval
            try:
                s.send(piece)
            except OSError:
                pass
'''


def hold(count, path, length, first, rate, cookie, addresses):
    """Keeps `count` bodies of `length` announced bytes: `first` bytes at once,
    then `rate` bytes a second (at least one a second when positive)."""
    procs = []
    while count > 0:
        n = min(PER_PROCESS, count)
        procs.append(subprocess.Popen(
            [sys.executable, "-c", HOLDER, str(n), path, str(length), str(first), str(rate), cookie or "-",
             ",".join(addresses), HOST, str(PORT)], stdout=subprocess.PIPE))
        count -= n
    for p in procs:
        p.stdout.readline()
    return procs


def unhold(procs):
    for p in procs:
        p.kill()
        p.wait()


# ---- the others ------------------------------------------------------------

class Probe:
    def __init__(self):
        self.sample = Sample()
        self.codes = collections.Counter()

    def add(self, status, seconds):
        self.codes[status] += 1
        self.sample.add(seconds, status == 200)

    def line(self):
        codes = " ".join("%s:%d" % (code or "none", n) for code, n in sorted(self.codes.items()))
        return "%s  codes %s" % (self.sample.line(), codes)


def probe_loop(stop, probe, call):
    while not stop.is_set():
        status, _, seconds = call()
        probe.add(status, seconds)
        stop.wait(max(0.0, 0.1 - seconds))


def measure(name, pid, others):
    stop = threading.Event()
    probes = {"others' sign-in": Probe(), "others' commands": Probe()}
    login = ('{"username":"%s","password":"bench-password"}' % others["name"]).encode()
    command = ('{"deviceId":"other-tab","command":"sync","state":{"queue":[],"queueIndex":0,'
               '"isPlaying":false,"position":0}}').encode()
    calls = [
        (probes["others' sign-in"], lambda: request("POST", "/api/auth/login", login, timeout=5)),
        (probes["others' commands"], lambda: request("POST", "/api/playback/commands", command, others["cookie"],
                                                     timeout=5)),
    ]
    threads = [threading.Thread(target=probe_loop, args=(stop, p, c)) for p, c in calls]
    for t in threads:
        t.start()
    peak = (0, 0, 0, 0)
    deadline = time.monotonic() + SECONDS
    while time.monotonic() < deadline:
        figures = server_figures(pid)
        peak = tuple(max(a, b) for a, b in zip(peak, figures))
        time.sleep(0.5)
    stop.set()
    for t in threads:
        t.join()
    print("-- %s" % name)
    for label, probe in probes.items():
        print("   %-18s %s" % (label, probe.line()))
    print("   server at its peak: RSS %.0f MiB, %d descriptors, %.1f MiB in %d spool files; "
          "'Too many open files' logged %d times" % (peak[0], peak[1], peak[2], peak[3], too_many_open_files()))
    sys.stdout.flush()


def main():
    pid = server_pid()
    admin = session_of("/api/auth/register", "admin")
    drive.set_settings(admin, registrationEnabled=True)
    bob = session_of("/api/auth/register", "bob")
    mallory = session_of("/api/auth/register", "mallory")
    others = {"name": "bob", "cookie": bob}

    measure("nothing else running", pid, others)

    four = ["203.0.113.%d" % i for i in range(1, 5)]
    attacks = [
        ("1,100 anonymous sign-ins from 4 addresses announcing 64 KiB, sending nothing",
         lambda: hold(1100, "/api/auth/login", 64 * 1024, 0, 0, None, four)),
        ("one user's 64 new playlists announcing 1 MiB, trickling 1.1 KB/s",
         lambda: hold(64, "/api/playlists", 1 << 20, 1, 1100, mallory, [forwarded_for()])),
        ("one user's 60 playback commands announcing 9 MiB, 8 MiB fast, then a byte a minute",
         lambda: hold(60, "/api/playback/commands", 9 << 20, 8 << 20, 1 / 60, mallory, [forwarded_for()])),
        ("one user's 10,500 large playback commands, a few KiB each, then a byte a minute",
         lambda: hold(10500, "/api/playback/commands", 9 << 20, 4096, 1 / 60, mallory, [forwarded_for()])),
    ]
    for name, start in attacks:
        procs = start()
        time.sleep(2)
        try:
            measure(name, pid, others)
        finally:
            unhold(procs)
        time.sleep(3)


if __name__ == "__main__":
    main()
