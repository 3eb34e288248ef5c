#!/usr/bin/env python3
"""Drives a running server (127.0.0.1:3000) through the memory scenarios and
prints the resident memory of its process at each step.

    drive.py <server pid>

Peaks are the kernel's own high-water mark (VmHWM, reset through clear_refs
before each scenario), so no sample can miss a short peak."""
import json
import os
import socket
import statistics
import sys
import threading
import time

PID = int(sys.argv[1])
HOST, PORT = "127.0.0.1", 3000
MIB = 1024 * 1024
BUDGET = 8 * MIB  # the playback state's budget of the server
_forwarded = [0]
_forwarded_lock = threading.Lock()


def forwarded_for():
    with _forwarded_lock:
        _forwarded[0] += 1
        n = _forwarded[0]
    return "198.18.%d.%d" % (n // 250 % 250, n % 250 + 1)


def status_kib(field):
    with open("/proc/%d/status" % PID) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field)


def rss_mib():
    return status_kib("VmRSS") / 1024


def reset_peak():
    with open("/proc/%d/clear_refs" % PID, "w") as f:
        f.write("5")


def peak_mib():
    return status_kib("VmHWM") / 1024


def request(method, path, body=b"", cookie=None, content_type="application/json", timeout=60):
    """One request on a connection of its own; returns (status, body, seconds).
    The body is sent in pieces while the answer is watched for, so an answer
    that comes from the head (413) ends the sending."""
    start = time.monotonic()
    s = socket.create_connection((HOST, PORT), timeout=timeout)
    head = "%s %s HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\nConnection: close\r\n" % (
        method, path, forwarded_for())
    if cookie:
        head += "Cookie: session=%s\r\n" % cookie
    if body:
        head += "Content-Type: %s\r\nContent-Length: %d\r\n" % (content_type, len(body))
    s.sendall((head + "\r\n").encode())
    view = memoryview(body)
    sent = 0
    s.setblocking(False)
    answer = b""
    import select
    while sent < len(view):
        readable, writable, _ = select.select([s], [s], [], timeout)
        if readable:
            break
        if writable:
            try:
                sent += s.send(view[sent:sent + 256 * 1024])
            except (BrokenPipeError, ConnectionResetError, BlockingIOError):
                break
    s.setblocking(True)
    s.settimeout(timeout)
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    s.close()
    seconds = time.monotonic() - start
    if not answer:
        return 0, b"", seconds
    status = int(answer.split(b" ", 2)[1])
    return status, answer.split(b"\r\n\r\n", 1)[-1], seconds


def cookie_of(path, body):
    s = socket.create_connection((HOST, PORT))
    data = json.dumps(body).encode()
    s.sendall(("POST %s HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\nConnection: close\r\n"
               "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % (path, forwarded_for(), len(data))).encode() + data)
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


def empty_objects(size):
    """A JSON list of `{}` entries of about `size` bytes."""
    n = max(1, (size - 2) // 3)
    return "[" + ",".join(["{}"] * n) + "]"


def realistic_queue(limit):
    """Song objects like the song lists' items, as many as fit in `limit` bytes."""
    songs, size, i = [], 2, 0
    while True:
        n = str(i)
        song = json.dumps({"id": "0b6c1c1e-5d7a-4c39-9d1e-" + n.zfill(12), "title": "A Song Title Of Usual Length " + n,
                           "artist": "Some Artist feat. Another", "album": "An Album Name",
                           "albumId": "7d1e5a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b", "duration": 245,
                           "coverUrl": "/api/cover/0b6c1c1e-5d7a-4c39-9d1e-3f0b7a1c2d3e",
                           "artists": [{"id": "5f2d1c3b-4a5e-4f6d-9c8b-7a6e5d4c3b2a", "name": "Some Artist", "isPrimary": True},
                                       {"id": "6a3e2d4c-5b6f-4a7e-8d9c-8b7f6e5d4c3b", "name": "Another", "isPrimary": False}],
                           "genres": ["rock", "indie rock"], "lufsIntegrated": -9.3, "lufsTruePeak": -0.8},
                          separators=(",", ":"))
        if size + len(song) + 1 > limit:
            return songs
        songs.append(song)
        size += len(song) + 1
        i += 1


def sync_body(queue_text, index, device="bench-device"):
    return ('{"deviceId":"%s","command":"sync","state":{"queue":%s,"queueIndex":%d,"isPlaying":true,'
            '"currentTime":%d}}' % (device, queue_text, index, index)).encode()


def at_once(count, work):
    results = [None] * count
    def run(i):
        results[i] = work(i)
    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def settle(seconds):
    time.sleep(seconds)
    return rss_mib()


def stalled_stream(cookie, device):
    """A playback stream whose client stops reading after the head."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect((HOST, PORT))
    s.sendall(("GET /api/playback/stream?deviceId=%s HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\n"
               "Cookie: session=%s\r\n\r\n" % (device, forwarded_for(), cookie)).encode())
    s.recv(512)
    return s


def main():
    admin = cookie_of("/api/auth/register", {"username": "admin", "password": "secret1"})
    status, _, _ = request("PUT", "/api/admin/settings", json.dumps({"registrationEnabled": True}).encode(), admin)
    assert status == 200, status
    listener = cookie_of("/api/auth/register", {"username": "listener", "password": "secret1"})
    other = cookie_of("/api/auth/register", {"username": "other", "password": "secret1"})
    for _ in range(20):
        request("GET", "/api/songs?limit=50", cookie=other)
        request("GET", "/api/playback/session", cookie=other)
    resting = settle(3)
    print("resting RSS                                   %7.1f MiB" % resting)

    # 1. Four anonymous 48 MB sign-in bodies at once.
    pad = empty_objects(48 * 1000 * 1000)
    login = ('{"username":"x","password":"y","pad":%s}' % pad).encode()
    reset_peak()
    answers = at_once(4, lambda i: request("POST", "/api/auth/login", login))
    print("4 anonymous 48 MB sign-ins: answers %-10s peak %+7.1f MiB (goal <= +128)" % (
        ",".join(str(a[0]) for a in answers), peak_mib() - resting))
    print("  after 5 s                                   %+7.1f MiB" % (settle(5) - resting))

    # 2. Four signed-in 48 MB sync bodies of {} at once, and four just under the route's limit.
    sync = sync_body(pad, -1)
    reset_peak()
    answers = at_once(4, lambda i: request("POST", "/api/playback/commands", sync, listener))
    print("4 signed-in 48 MB syncs of {}: answers %-7s peak %+7.1f MiB (goal <= +256)" % (
        ",".join(str(a[0]) for a in answers), peak_mib() - resting))
    under = sync_body(empty_objects(BUDGET + MIB // 2), -1)
    reset_peak()
    answers = at_once(4, lambda i: request("POST", "/api/playback/commands", under, listener))
    print("4 signed-in %.1f MB syncs of {}: answers %-6s peak %+7.1f MiB" % (
        len(under) / 1e6, ",".join(str(a[0]) for a in answers), peak_mib() - resting))
    print("  after 5 s                                   %+7.1f MiB" % (settle(5) - resting))

    # 3. A user at the budget with realistic song objects, 16 stalled streams, six changes.
    songs = realistic_queue(BUDGET - 64 * 1024)
    queue_text = "[" + ",".join(songs) + "]"
    print("realistic queue: %d song objects, %.2f MiB" % (len(songs), len(queue_text) / MIB))
    reset_peak()
    streams = [stalled_stream(listener, "stalled-%d" % i) for i in range(16)]
    answers = [request("POST", "/api/playback/commands", sync_body(queue_text, i), listener)[0] for i in range(6)]
    held = rss_mib() - resting
    print("budget user, 16 stalled streams, 6 changes: answers %s peak %+7.1f MiB (goal <= +384), held %+7.1f MiB" % (
        ",".join(map(str, answers)), peak_mib() - resting, held))
    for s in streams:
        s.close()
    request("POST", "/api/playback/commands", b'{"deviceId":"bench-device","command":"sync","state":{"queue":[]}}', listener)
    print("  30 s after everything ended                 %+7.1f MiB (goal <= +48)" % (settle(30) - resting))

    # 4. Eight concurrent syncs at the budget for 10 s; another user reads meanwhile.
    stop = threading.Event()
    def syncing(i):
        n = 0
        while not stop.is_set():
            request("POST", "/api/playback/commands", sync_body(queue_text, n % len(songs), "dev-%d" % i), listener)
            n += 1
        return n
    reads = {"/api/playback/session": [], "/api/songs?limit=50": []}
    def reading():
        while not stop.is_set():
            for path, seconds in reads.items():
                status, _, took = request("GET", path, cookie=other)
                seconds.append(took * 1000)
            time.sleep(0.02)
    reset_peak()
    workers = [threading.Thread(target=syncing, args=(i,)) for i in range(8)]
    reader = threading.Thread(target=reading)
    for t in workers + [reader]:
        t.start()
    time.sleep(10)
    stop.set()
    for t in workers + [reader]:
        t.join()
    for path, ms in reads.items():
        ms.sort()
        p99 = ms[min(len(ms) - 1, int(len(ms) * 0.99))]
        print("8 syncs at the budget, other user's %-22s n=%d p50 %.1f ms p99 %.1f ms max %.1f ms (goal max <= 1000)" % (
            path, len(ms), statistics.median(ms), p99, ms[-1]))
    print("  peak during the syncs                       %+7.1f MiB" % (peak_mib() - resting))
    print("  30 s later                                  %+7.1f MiB" % (settle(30) - resting))

    # 5. Every stream place taken: USERS users at the budget, each with 16
    # stalled streams and CHANGES changes (16 users fill the 256 places).
    users = int(os.environ.get("USERS", "16"))
    changes = int(os.environ.get("CHANGES", "6"))
    cookies = [cookie_of("/api/auth/register", {"username": "user%d" % i, "password": "secret1"}) for i in range(users)]
    reset_peak()
    before = rss_mib()
    streams = []
    for c in cookies:
        streams += [stalled_stream(c, "stalled-%d" % i) for i in range(16)]
        for i in range(changes):
            request("POST", "/api/playback/commands", sync_body(queue_text, i), c)
    time.sleep(3)
    held = rss_mib() - before
    print("%d users at the budget, 16 stalled streams and %d changes each: held %+7.1f MiB (%.1f MiB per user), peak %+7.1f MiB" % (
        users, changes, held, held / users, peak_mib() - resting))
    for s in streams:
        s.close()


if __name__ == "__main__":
    main()
