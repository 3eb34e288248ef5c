#!/usr/bin/env python3
"""Drives a running server (127.0.0.1:3000) through the attacks on the pools
request bodies share, and what everyone else sees meanwhile.

    bodies.py DATABASE BIG_TREE      (the arguments of drive.py; the tree is unused)
    SERVER_PID=1234 bodies.py ...    (else the server is found by its working folder)
    BODIES_SECONDS=15 bodies.py ...  (how long each attack is measured)
    BODIES_SCENARIOS=holders,trailers,crowds bodies.py ...   (which groups run; all by default)

The attacks, each on its own, held while it is measured ("holders"):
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

Oversized trailers ("trailers"): chunked sign-ins whose trailer holds one
field of 66,000 bytes, sent in one write: 300 of them (their answers, and
the server's descriptors 15 s after their clients closed), then 21,000 in
20 s, each client closing right after its write (the server's RSS and
descriptors at the peak and 15 s after, and another user's sign-in status
on new connections meanwhile).

Crowds of first bodies ("crowds"): 1,100 anonymous addresses each trickling
one 62 KB sign-in body (40 KB at once, then 1.1 KB/s, a new one when the
server ends one), and 70 accounts each holding one body of 700 KB (of 1 MB
announced, then 1.1 KB/s). Beside each: the administrator's 2 MB uploads,
Bob's 100 KB playback syncs and others' sign-ins.
"""
import collections
import json
import os
import socket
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
count, path, length, first, rate = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
# One cookie ("-": none) and one address per connection, by its place (two
# lines on standard input): a connection that ends is replaced by one of
# the same party.
cookies = sys.stdin.readline().split()
addresses = sys.stdin.readline().split()
# A trickle below a byte a second sends one byte every 1/rate s.
interval = 1.0 if rate >= 1 else (1.0 / rate if rate > 0 else 0)
piece = b" " * max(1, int(rate))
host, port = sys.argv[6], int(sys.argv[7])
sel = selectors.DefaultSelector()
state = {}
def opened(slot):
    s = socket.socket()
    s.setblocking(False)
    try:
        s.connect((host, port))
    except BlockingIOError:
        pass
    except OSError:
        s.close(); return
    head = "POST %s HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n" % (path, addresses[slot % len(addresses)], length)
    cookie = cookies[slot % len(cookies)]
    if cookie != "-":
        head += "Cookie: session=%s\r\n" % cookie
    body = (b"[" + b" " * (first - 1)) if first > 0 else b""
    state[s] = {"out": (head + "\r\n").encode() + body, "due": time.monotonic() + interval, "slot": slot}
    sel.register(s, selectors.EVENT_WRITE | selectors.EVENT_READ)
def gone(s):
    try:
        sel.unregister(s)
    except (KeyError, ValueError):
        pass
    s.close()
    st = state.pop(s, None)
    if st:
        opened(st["slot"])
for slot in range(count):
    opened(slot)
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
    then `rate` bytes a second (at least one a second when positive). The
    cookie is one, or a list with one per body; each body has an address of
    the list by its place, as its replacement does."""
    cookies = cookie if isinstance(cookie, list) else [cookie or "-"]
    procs = []
    done = 0
    while done < count:
        n = min(PER_PROCESS, count - done)
        # Each process takes its own run of the places.
        mine = [(done + i) for i in range(n)]
        proc = subprocess.Popen(
            [sys.executable, "-c", HOLDER, str(n), path, str(length), str(first), str(rate), HOST, str(PORT)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        proc.stdin.write(" ".join(cookies[i % len(cookies)] for i in mine) + "\n" +
                         " ".join(addresses[i % len(addresses)] for i in mine) + "\n")
        proc.stdin.close()
        procs.append(proc)
        done += n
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


def probe_loop(stop, probe, call, interval=0.1):
    while not stop.is_set():
        status, _, seconds = call()
        probe.add(status, seconds)
        stop.wait(max(0.0, interval - seconds))


def sign_in_of(others):
    login = ('{"username":"%s","password":"bench-password"}' % others["name"]).encode()
    return lambda: request("POST", "/api/auth/login", login, timeout=5)


def measure(name, pid, others, calls=None):
    """Runs the probes (label: (call, interval)) for SECONDS beside what is
    running, and prints them with the server's figures at their peak."""
    stop = threading.Event()
    if calls is None:
        command = ('{"deviceId":"other-tab","command":"sync","state":{"queue":[],"queueIndex":0,'
                   '"isPlaying":false,"position":0}}').encode()
        calls = {
            "others' sign-in": (sign_in_of(others), 0.1),
            "others' commands": (lambda: request("POST", "/api/playback/commands", command, others["cookie"],
                                                 timeout=5), 0.1),
        }
    probes = {label: Probe() for label in calls}
    threads = [threading.Thread(target=probe_loop, args=(stop, probes[label], call, interval))
               for label, (call, interval) in calls.items()]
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
        print("   %-22s %s" % (label, probe.line()))
    print("   server at its peak: RSS %.0f MiB, %d descriptors, %.1f MiB in %d spool files; "
          "'Too many open files' logged %d times" % (peak[0], peak[1], peak[2], peak[3], too_many_open_files()))
    sys.stdout.flush()


# ---- oversized trailers ------------------------------------------------------

# A chunked sign-in whose trailer holds one field of 66,000 bytes.
TRAILER_BODY = b"2\r\n{}\r\n0\r\nX-Pad: " + b"p" * 66000 + b"\r\n\r\n"
TRAILER_HEAD = ("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\n"
                "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")

FLOOD = r'''
import socket, sys, time
n, seconds, host, port, which = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
body = b"2\r\n{}\r\n0\r\nX-Pad: " + b"p" * 66000 + b"\r\n\r\n"
head = ("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.%d.%d.%d\r\n"
        "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
start = time.monotonic()
sent = failed = 0
for i in range(n):
    delay = start + seconds * i / n - time.monotonic()
    if delay > 0:
        time.sleep(delay)
    try:
        s = socket.create_connection((host, port), timeout=5)
        s.sendall((head % (20 + which, i // 250 % 250, i % 250 + 1)).encode() + body)
        s.close()
        sent += 1
    except OSError:
        failed += 1
print(sent, failed, flush=True)
'''


def socket_count(pid):
    n = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            n += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except OSError:
            continue
    return n


def oversized_trailers(pid):
    import selectors
    before = socket_count(pid)
    clients = []
    for i in range(300):
        s = socket.create_connection((HOST, PORT))
        s.sendall((TRAILER_HEAD % ("198.19.%d.%d" % (i // 250, i % 250 + 1))).encode() + TRAILER_BODY)
        s.setblocking(False)
        clients.append(s)
    answers = collections.Counter()
    waiting = selectors.DefaultSelector()
    for s in clients:
        waiting.register(s, selectors.EVENT_READ)
    deadline = time.monotonic() + 5
    left = len(clients)
    while left and time.monotonic() < deadline:
        for key, _ in waiting.select(timeout=0.2):
            try:
                data = key.fileobj.recv(4096)
            except OSError:
                data = b""
            answers[int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/1.1 ") else "closed"] += 1
            waiting.unregister(key.fileobj)
            left -= 1
    answers["none within 5 s"] += left
    for s in clients:
        s.close()
    time.sleep(15)
    held = socket_count(pid) - before
    print("-- 300 chunked sign-ins with a 66,000-byte trailer field, one write each")
    print("   answers: %s; sockets held 15 s after the clients closed: %d (RSS %.0f MiB)" % (
        " ".join("%s:%d" % (k, v) for k, v in sorted(answers.items(), key=str)), held, drive.rss_mib(pid)))
    sys.stdout.flush()


def trailer_flood(pid):
    rss_before, sockets_before = drive.rss_mib(pid), socket_count(pid)
    stop = threading.Event()
    probe = Probe()
    prober = threading.Thread(target=probe_loop, args=(stop, probe, lambda: request(
        "GET", "/api/auth/status", timeout=5), 0.1))
    prober.start()
    procs = [subprocess.Popen([sys.executable, "-c", FLOOD, "5250", "20", HOST, str(PORT), str(i)],
                              stdout=subprocess.PIPE, text=True) for i in range(4)]
    peak_rss, peak_sockets = rss_before, sockets_before
    while any(p.poll() is None for p in procs):
        peak_rss, peak_sockets = max(peak_rss, drive.rss_mib(pid)), max(peak_sockets, socket_count(pid))
        time.sleep(0.5)
    sent = failed = 0
    for p in procs:
        a, b = p.stdout.read().split()
        sent, failed = sent + int(a), failed + int(b)
    stop.set()
    prober.join()
    time.sleep(15)
    print("-- 21,000 chunked sign-ins with a 66,000-byte trailer field in 20 s, each client closing after its write")
    print("   sent %d (%d failed to connect or send); RSS %.0f -> peak %.0f -> 15 s after %.0f MiB; "
          "sockets %d -> peak %d -> 15 s after %d" % (sent, failed, rss_before, peak_rss, drive.rss_mib(pid),
                                                     sockets_before, peak_sockets, socket_count(pid)))
    print("   %-22s %s" % ("another's auth status", probe.line()))
    sys.stdout.flush()


# ---- crowds of first bodies ---------------------------------------------------

def multipart_upload(size):
    boundary = "benchboundary7d3f"
    head = ("--%s\r\nContent-Disposition: form-data; name=\"files\"; filename=\"bench.mp3\"\r\n"
            "Content-Type: audio/mpeg\r\n\r\n" % boundary).encode()
    body = head + os.urandom(size) + ("\r\n--%s--\r\n" % boundary).encode()
    return body, "multipart/form-data; boundary=" + boundary


def upload_call(admin):
    body, content_type = multipart_upload(2 * 1000 * 1000)

    def call():
        start = time.monotonic()
        try:
            s = socket.create_connection((HOST, PORT), timeout=15)
        except OSError:
            return 0, b"", time.monotonic() - start
        try:
            s.sendall(("POST /api/admin/upload HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\nConnection: close\r\n"
                       "Cookie: session=%s\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
                           forwarded_for(), admin, content_type, len(body))).encode() + body)
            status, answer = drive.read_answer(s, start + 15)
            return status, answer, time.monotonic() - start
        except (OSError, ConnectionError, ValueError, IndexError):
            return 0, b"", time.monotonic() - start
        finally:
            s.close()
    return call


def sync_command(size):
    """A sync of about `size` bytes: a queue of song objects as the song lists send them."""
    songs, n = [], 0
    while len(json.dumps(songs)) < size:
        sid = "3f2504e0-4f89-11d3-9a0c-%012d" % n
        songs.append({"id": sid, "title": "Song number %d" % n, "artist": "Some Artist", "album": "Some Album",
                      "albumId": "b1a2c3d4-4f89-11d3-9a0c-0305e82c3301", "duration": 215.3,
                      "coverUrl": "/api/cover/" + sid, "genres": ["Rock"]})
        n += 1
    return json.dumps({"deviceId": "bob-tab", "command": "sync", "state": {
        "queue": songs, "queueIndex": 0, "isPlaying": False, "position": 0}}).encode()


def crowd_probes(admin, others):
    sync = sync_command(100 * 1000)
    return {
        "admin's 2 MB upload": (upload_call(admin), 0.5),
        "Bob's 100 KB sync": (lambda: request("POST", "/api/playback/commands", sync, others["cookie"], timeout=15),
                              0.2),
        "others' sign-in": (sign_in_of(others), 0.2),
    }


def main():
    pid = server_pid()
    admin = session_of("/api/auth/register", "admin")
    drive.set_settings(admin, registrationEnabled=True)
    bob = session_of("/api/auth/register", "bob")
    mallory = session_of("/api/auth/register", "mallory")
    others = {"name": "bob", "cookie": bob}

    scenarios = os.environ.get("BODIES_SCENARIOS", "holders,trailers,crowds").split(",")
    if "holders" in scenarios:
        holders(pid, mallory, others)
    if "trailers" in scenarios:
        oversized_trailers(pid)
        trailer_flood(pid)
    if "crowds" in scenarios:
        crowds(pid, admin, others)


def crowds(pid, admin, others):
    probes = crowd_probes(admin, others)
    measure("nothing else running (uploads and syncs)", pid, others, probes)
    many = ["198.51.%d.%d" % (i // 250, i % 250 + 1) for i in range(1100)]
    accounts = [session_of("/api/auth/register", "crowd%d" % i) for i in range(70)]
    attacks = [
        ("1,100 anonymous addresses, one 62 KB sign-in each: 40 KB at once, then 1.1 KB/s",
         lambda: hold(1100, "/api/auth/login", 62 * 1024, 40000, 1100, None, many)),
        ("70 accounts, one body each: 700 KB of 1 MB at once, then 1.1 KB/s",
         lambda: hold(70, "/api/playlists", 1000 * 1000, 700 * 1000, 1100, accounts,
                      [forwarded_for() for _ in range(70)])),
    ]
    for name, start in attacks:
        procs = start()
        time.sleep(3)
        try:
            measure(name, pid, others, probes)
        finally:
            unhold(procs)
        time.sleep(3)


def holders(pid, mallory, others):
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
