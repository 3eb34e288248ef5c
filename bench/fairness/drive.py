#!/usr/bin/env python3
"""Drives a running server (127.0.0.1:3000) through the fairness scenarios:
what other users see while one client, statement or stream tries to hold
everyone up.

    drive.py DATABASE BIG_TREE

Each scenario runs its load and, beside it, the probes of an ordinary user
(Bob): his song list, the sign-in status, the web client's page, and the
delay of his sync frames to his other tab; it prints their p50, p99 and
maximum in milliseconds (a probe that got no answer within 15 s counts as
15,000 ms and as failed).
"""
import json
import os
import random
import select
import socket
import sqlite3
import statistics
import subprocess
import sys
import threading
import time
import uuid

HOST, PORT = "127.0.0.1", 3000
DATABASE, BIG_TREE = sys.argv[1], sys.argv[2]
PROBE_TIMEOUT = 15.0
_forwarded = [0]
_lock = threading.Lock()


def forwarded_for():
    with _lock:
        _forwarded[0] += 1
        n = _forwarded[0]
    return "198.18.%d.%d" % (n // 250 % 250, n % 250 + 1)


def read_answer(s, deadline):
    """Reads one answer (Content-Length framed) from s; returns (status, body)."""
    data = b""
    while b"\r\n\r\n" not in data:
        s.settimeout(max(0.001, deadline - time.monotonic()))
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    status = int(head.split(b" ", 2)[1])
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        s.settimeout(max(0.001, deadline - time.monotonic()))
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        body += chunk
    return status, body


def request(method, path, body=b"", cookie=None, timeout=PROBE_TIMEOUT, source=None):
    """One request on a connection of its own: (status, body, seconds); status
    0 when no answer came."""
    start = time.monotonic()
    deadline = start + timeout
    try:
        s = socket.create_connection((HOST, PORT), timeout=timeout, source_address=(source, 0) if source else None)
    except OSError:
        return 0, b"", time.monotonic() - start
    try:
        head = "%s %s HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\nConnection: close\r\n" % (
            method, path, forwarded_for())
        if cookie:
            head += "Cookie: session=%s\r\n" % cookie
        if body:
            head += "Content-Type: application/json\r\nContent-Length: %d\r\n" % len(body)
        s.sendall((head + "\r\n").encode() + body)
        status, answer = read_answer(s, deadline)
        return status, answer, time.monotonic() - start
    except (OSError, ConnectionError, ValueError, IndexError):
        return 0, b"", time.monotonic() - start
    finally:
        s.close()


def session_of(path, username):
    data = json.dumps({"username": username, "password": "bench-password"}).encode()
    s = socket.create_connection((HOST, PORT))
    s.sendall(("POST %s HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\nConnection: close\r\n"
               "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % (path, forwarded_for(), len(data))).encode()
              + data)
    answer = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        answer += chunk
    s.close()
    for line in answer.split(b"\r\n"):
        if line.lower().startswith(b"set-cookie: session="):
            return line.split(b"=", 1)[1].split(b";", 1)[0].decode()
    raise RuntimeError(answer[:300])


def set_settings(admin, **changes):
    status, body, _ = request("GET", "/api/admin/settings", cookie=admin)
    current = json.loads(body)
    current.update(changes)
    status, body, _ = request("PUT", "/api/admin/settings", json.dumps(current).encode(), admin)
    if status != 200:
        raise RuntimeError("settings: %d %s" % (status, body[:200]))


def insert_songs(db, count):
    """Adds `count` ready songs over 200 artists and 400 albums; gives their ids."""
    songs = [str(uuid.uuid4()) for _ in range(count)]
    db.executemany("INSERT INTO songs (id, title, artist, album, original_path, processed_path, duration,"
                   " added_at, status) VALUES (?, ?, ?, ?, ?, ?, 240, 0, 'ready')",
                   ((sid, "Song %d" % i, "Artist %d" % (i % 200), "Album %d" % (i % 400),
                     "/none/%s.mp3" % sid, "/none/%s.opus" % sid) for i, sid in enumerate(songs)))
    return songs


def server_pid():
    """The server whose working directory holds DATABASE (or SERVER_PID)."""
    if os.environ.get("SERVER_PID"):
        return int(os.environ["SERVER_PID"])
    folder = os.path.realpath(os.path.dirname(os.path.abspath(DATABASE)))
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % pid)).startswith("auralcrate") and \
                    os.path.realpath(os.readlink("/proc/%s/cwd" % pid)) == folder:
                return int(pid)
        except OSError:
            continue
    raise RuntimeError("no server runs in %s (set SERVER_PID)" % folder)


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def user_id(name):
    with sqlite3.connect(DATABASE, timeout=30) as db:
        return db.execute("SELECT id FROM users WHERE username = ?", (name,)).fetchone()[0]


# ---- the probes of an ordinary user -------------------------------------

class Sample:
    def __init__(self):
        self.seconds, self.failed = [], 0

    def add(self, seconds, ok):
        self.seconds.append(min(seconds, PROBE_TIMEOUT) if ok else PROBE_TIMEOUT)
        self.failed += 0 if ok else 1

    def line(self):
        if not self.seconds:
            return "n=0"
        ms = sorted(s * 1000 for s in self.seconds)
        p99 = ms[min(len(ms) - 1, int(round(0.99 * (len(ms) - 1))))]
        return "n=%4d p50 %8.1f  p99 %8.1f  max %8.1f ms  failed %d" % (
            len(ms), statistics.median(ms), p99, ms[-1], self.failed)


def probe_loop(stop, sample, interval, call):
    while not stop.is_set():
        status, seconds = call()
        sample.add(seconds, status == 200)
        stop.wait(max(0.0, interval - seconds))


class SyncWatch:
    """Bob's other tab: a playback stream whose frames are timed against the
    syncs his first tab sends."""

    def __init__(self, cookie):
        self.cookie = cookie
        self.sock = socket.create_connection((HOST, PORT))
        self.sock.sendall(("GET /api/playback/stream?deviceId=bob-tab-2 HTTP/1.1\r\nHost: x\r\n"
                           "X-Forwarded-For: %s\r\nCookie: session=%s\r\n\r\n" % (forwarded_for(), cookie)).encode())
        self.buffer = b""
        self.unsplit = b""
        self.frames = []  # (arrival, the session text) of every frame
        self.marks = {}
        self.sample = None
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while True:
            try:
                chunk = self.sock.recv(1 << 20)
            except OSError:
                return
            if not chunk:
                return
            now = time.monotonic()
            self.buffer += chunk
            self.unsplit += chunk
            *whole, self.unsplit = self.unsplit.split(b"\n\n")
            with self.lock:
                # A frame may follow a chunk-size line of the transfer coding.
                self.frames.extend((now, frame[frame.find(b"data: ") + 6:]) for frame in whole if b"data: " in frame)
            with self.lock:
                for mark, sent in list(self.marks.items()):
                    if mark.encode() in self.buffer:
                        if self.sample is not None:
                            self.sample.add(now - sent, True)
                        del self.marks[mark]
            self.buffer = self.buffer[-4096:]

    def first_frame_after(self, since, wanted, timeout):
        """Seconds from `since` to the first frame after it that `wanted`
        accepts, or None when none came within `timeout`."""
        deadline = since + timeout
        while time.monotonic() < deadline:
            with self.lock:
                for arrival, frame in self.frames:
                    if arrival >= since and wanted(frame):
                        return arrival - since
            time.sleep(0.05)
        return None

    def loop(self, stop, sample):
        with self.lock:
            self.sample = sample
        while not stop.is_set():
            mark = "mark-" + uuid.uuid4().hex[:12]
            body = ('{"deviceId":"bob-tab-1","command":"sync","state":{"queue":[{"id":"%s","title":"t"}],'
                    '"queueIndex":0,"isPlaying":true,"position":1}}' % mark).encode()
            with self.lock:
                self.marks[mark] = time.monotonic()
            request("POST", "/api/playback/commands", body, self.cookie)
            stop.wait(0.5)
        time.sleep(1.0)
        with self.lock:
            for _ in self.marks:
                sample.add(PROBE_TIMEOUT, False)
            self.marks.clear()
            self.sample = None


def run_probes(calls, watch, sync_sample, seconds):
    """Runs each (sample, interval, call) and the sync watch, if any, for `seconds`."""
    stop = threading.Event()
    threads = [threading.Thread(target=probe_loop, args=(stop, s, i, c)) for s, i, c in calls]
    if watch is not None:
        threads.append(threading.Thread(target=watch.loop, args=(stop, sync_sample)))
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads:
        t.join()


def measure(name, seconds, bob, watch):
    samples = {"Bob's GET /api/songs?limit=50": Sample(), "GET /api/auth/status": Sample(),
               "GET / (web client)": Sample(), "Bob's sync to his other tab": Sample()}
    calls = [
        (samples["Bob's GET /api/songs?limit=50"], 0.05,
         lambda: request("GET", "/api/songs?limit=50", cookie=bob)[::2]),
        (samples["GET /api/auth/status"], 0.05, lambda: request("GET", "/api/auth/status")[::2]),
        (samples["GET / (web client)"], 0.2, lambda: request("GET", "/")[::2]),
    ]
    run_probes(calls, watch, samples["Bob's sync to his other tab"], seconds)
    print("-- %s" % name)
    for label, sample in samples.items():
        print("   %-32s %s" % (label, sample.line()))
    sys.stdout.flush()


# ---- the loads ------------------------------------------------------------

def hold_slow_bodies(stop, count, path, cookie):
    """Keeps `count` requests whose bodies trickle: one byte of 100 every 5 s,
    reconnecting whenever the server ends one."""
    def one():
        while not stop.is_set():
            try:
                s = socket.create_connection((HOST, PORT), timeout=5)
                head = "POST %s HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\nContent-Type: application/json\r\n" \
                       "Content-Length: 100\r\n" % (path, forwarded_for())
                if cookie:
                    head += "Cookie: session=%s\r\n" % cookie
                s.sendall((head + "\r\n{").encode())
                for _ in range(99):
                    if stop.wait(5.0):
                        break
                    s.sendall(b" ")
                s.close()
            except OSError:
                stop.wait(0.1)
    threads = [threading.Thread(target=one, daemon=True) for _ in range(count)]
    for t in threads:
        t.start()
    return threads


def crowd_of_heads(total):
    """Unfinished heads from 127.0.0.2, refilled as the server closes them, in
    processes of their own (each may hold ~7,000 descriptors)."""
    code = r'''
import selectors, socket, sys, time
n = int(sys.argv[1])
sel = selectors.DefaultSelector()
def opened():
    s = socket.socket()
    s.setblocking(False)
    s.bind(("127.0.0.2", 0))
    try:
        s.connect(("127.0.0.1", 3000))
    except BlockingIOError:
        pass
    sel.register(s, selectors.EVENT_WRITE)
for _ in range(n):
    try:
        opened()
    except OSError:
        time.sleep(0.01)
print("crowd up", flush=True)
while True:
    for key, events in sel.select(timeout=1):
        s = key.fileobj
        if events & selectors.EVENT_WRITE:
            try:
                s.send(b"G")
                sel.modify(s, selectors.EVENT_READ)
            except OSError:
                sel.unregister(s); s.close(); opened()
            continue
        try:
            data = s.recv(4096)
        except OSError:
            data = b""
        if not data:
            sel.unregister(s); s.close()
            try:
                opened()
            except OSError:
                pass
'''
    per = 7000
    procs = []
    while total > 0:
        procs.append(subprocess.Popen([sys.executable, "-c", code, str(min(per, total))], stdout=subprocess.PIPE))
        total -= per
    for p in procs:
        p.stdout.readline()
    return procs


def info_from_another_address(samples, count):
    for _ in range(count):
        status, _, seconds = request("GET", "/api/info", timeout=5, source="127.0.0.3")
        samples.add(seconds, status == 200)
        time.sleep(0.2)


def heavy_loop(stop, call):
    while not stop.is_set():
        call()


def main():
    admin = session_of("/api/auth/register", "admin")
    set_settings(admin, registrationEnabled=True)
    bob = session_of("/api/auth/register", "bob")
    mallory = session_of("/api/auth/register", "mallory")
    heavy = session_of("/api/auth/register", "heavy")
    heavy_id = user_id("heavy")
    with sqlite3.connect(DATABASE, timeout=60) as db:
        songs = insert_songs(db, 2000)
        now = int(time.time())
        rows = ((str(uuid.uuid4()), heavy_id, random.choice(songs), now - random.randint(0, 90 * 86400),
                 random.randint(10, 240) * 1000, 240000, random.random() < 0.2) for _ in range(200000))
        db.executemany("INSERT INTO listening_history (id, user_id, song_id, played_at, listened_ms, duration_ms,"
                       " skipped) VALUES (?, ?, ?, ?, ?, ?, ?)", rows)
    alone = request("GET", "/api/insights/overview", cookie=heavy, timeout=120)
    print("one insights overview alone: %d in %.0f ms" % (alone[0], alone[2] * 1000))
    watch = SyncWatch(bob)
    time.sleep(0.5)

    measure("nothing else running", 5, bob, watch)

    stop = threading.Event()
    held = hold_slow_bodies(stop, 256, "/api/auth/login", None) + hold_slow_bodies(
        stop, 16, "/api/playback/commands", mallory)
    time.sleep(2)
    measure("272 slow bodies held (256 anonymous sign-ins, 16 of a signed-in user)", 10, bob, watch)
    stop.set()
    for t in held:
        t.join(timeout=6)
    time.sleep(1)

    crowd = crowd_of_heads(21000)
    time.sleep(2)
    other = Sample()
    prober = threading.Thread(target=info_from_another_address, args=(other, 25))
    prober.start()
    measure("21,000 unfinished heads from 127.0.0.2", 5, bob, watch)
    prober.join()
    print("   %-32s %s" % ("GET /api/info from 127.0.0.3", other.line()))
    for p in crowd:
        p.kill()
        p.wait()
    time.sleep(3)

    statement = json.dumps({"query": "SELECT (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                     "WHERE x < 40000000) SELECT count(*) FROM c)"}).encode()
    lone = request("POST", "/api/admin/dbg/db-query", statement, admin, timeout=120)
    print("one inspector statement alone: %d in %.0f ms" % (lone[0], lone[2] * 1000))
    stop = threading.Event()
    inspector = threading.Thread(target=heavy_loop, args=(
        stop, lambda: request("POST", "/api/admin/dbg/db-query", statement, admin, timeout=120)))
    inspector.start()
    time.sleep(0.5)
    measure("a long statement in the database inspector", 10, bob, watch)
    stop.set()
    inspector.join()

    stop = threading.Event()
    pile = [threading.Thread(target=heavy_loop, args=(
        stop, lambda: request("GET", "/api/insights/overview", cookie=heavy, timeout=120))) for _ in range(32)]
    for t in pile:
        t.start()
    time.sleep(0.5)
    measure("one user's 32 parallel insights overviews", 10, bob, watch)
    stop.set()
    for t in pile:
        t.join()

    status, body, _ = request("GET", "/api/admin/settings", cookie=admin)
    processed = json.loads(body)["processedDir"]
    set_settings(admin, processedDir=BIG_TREE)
    streams = []
    stop = threading.Event()

    def open_streams():
        for _ in range(16):
            s = socket.create_connection((HOST, PORT))
            s.sendall(("GET /api/admin/process-status HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\n"
                       "Cookie: session=%s\r\n\r\n" % (forwarded_for(), admin)).encode())
            streams.append(s)
    opener = threading.Timer(0.5, open_streams)
    opener.start()
    measure("16 status streams opened over 200,000 files", 10, bob, watch)
    opener.join()
    for s in streams:
        s.close()
    set_settings(admin, processedDir=processed)


if __name__ == "__main__":
    main()
