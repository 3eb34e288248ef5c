#!/usr/bin/env python3
"""Drives a running server (127.0.0.1:3000) through the database's fairness
scenarios, with the helpers of drive.py:

    database.py DATABASE BIG_TREE

  - 8 long inspector statements of an administrator with 6 status streams
    open: another user's song list, GET /api/auth/me and his sync frames to
    his other tab (p50, p99, max), and then how long his other tab takes to
    hear that his first one has gone;
  - a playlist page during a long write (an inspector DELETE that holds the
    writer for seconds), beside the same user's song list;
  - 16,000 autoplay lists with 1 to 1,899 exclusions: the server's resident
    memory before and after;
  - 3,000 writes beside 4 searching clients and a looping inspector
    statement: the -wal file's size during (the highest seen) and after.

BIG_TREE is taken for the same command line as drive.py and not used. Set
DATABASE_SCENARIOS to a comma list (inspector,playlist,autoplay,log) to run
only some; SCALE (default 1) shortens the counts for a quick check.
"""
import json
import os
import random
import socket
import sqlite3
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive  # noqa: E402  (reads DATABASE and BIG_TREE from sys.argv)
from drive import (HOST, PORT, PROBE_TIMEOUT, Sample, SyncWatch, forwarded_for, heavy_loop,  # noqa: E402
                   insert_songs, request, rss_mib, run_probes, server_pid, session_of, set_settings,
                   user_id)

DATABASE = drive.DATABASE
SCALE = float(os.environ.get("SCALE", "1"))
SCENARIOS = set((os.environ.get("DATABASE_SCENARIOS") or "inspector,playlist,autoplay,log").split(","))

LONG_SELECT = ("SELECT (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %d) "
               "SELECT count(*) FROM c)")
# A DELETE that removes nothing but holds the writer while its condition is worked out once.
# The key is worked out before the look-up, so the count runs whatever the
# table holds, under the writer's lock; it matches no row.
LONG_DELETE = ("DELETE FROM settings WHERE key = (SELECT 'none ' || count(*) FROM "
               "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %d) SELECT x FROM c))")


def scaled(n, least=1):
    return max(least, int(n * SCALE))


def log_mib():
    try:
        return os.path.getsize(DATABASE + "-wal") / (1024.0 * 1024.0)
    except OSError:
        return 0.0


def inspect(admin, sql, timeout=120):
    return request("POST", "/api/admin/dbg/db-query", json.dumps({"query": sql}).encode(), admin, timeout=timeout)


def report(name, samples):
    print("-- %s" % name)
    for label, sample in samples.items():
        print("   %-36s %s" % (label, sample.line()))
    sys.stdout.flush()


def statuses_line(label, statuses):
    counts = {}
    for status in statuses:
        counts[status] = counts.get(status, 0) + 1
    print("   %-36s %s" % (label, ", ".join("%s: %d" % kv for kv in sorted(counts.items()))))


def looping(stop, call, statuses):
    while not stop.is_set():
        statuses.append(call()[0])


def open_status_streams(admin, count):
    streams = []
    for _ in range(count):
        s = socket.create_connection((HOST, PORT))
        s.sendall(("GET /api/admin/process-status HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\n"
                   "Cookie: session=%s\r\n\r\n" % (forwarded_for(), admin)).encode())
        streams.append(s)
    # Keep reading, so no stream is held up by a client that reads nothing.
    def drain():
        while streams:
            for s in list(streams):
                try:
                    s.settimeout(0.05)
                    if not s.recv(65536):
                        streams.remove(s)
                except socket.timeout:
                    pass
                except (OSError, ValueError):
                    if s in streams:
                        streams.remove(s)
    threading.Thread(target=drain, daemon=True).start()
    return streams


def departure_heard(bob, watch):
    """Bob's first tab opens its stream, plays and goes (its stream closes, as
    a closed tab's does): the seconds until his other tab hears that nobody
    plays."""
    tab = socket.create_connection((HOST, PORT))
    tab.sendall(("GET /api/playback/stream?deviceId=bob-tab-1 HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\n"
                 "Cookie: session=%s\r\n\r\n" % (forwarded_for(), bob)).encode())
    time.sleep(0.5)
    body = ('{"deviceId":"bob-tab-1","command":"sync","state":{"queue":[{"id":"gone","title":"t"}],'
            '"queueIndex":0,"isPlaying":true,"position":1}}').encode()
    request("POST", "/api/playback/commands", body, bob)
    time.sleep(1.0)
    gone = time.monotonic()
    tab.close()
    return watch.first_frame_after(gone, lambda frame: b'"activeDeviceId"' not in frame, 30)


def inspector_beside_streams(admin, bob, watch, seconds):
    streams = open_status_streams(admin, 6)
    time.sleep(0.5)
    stop = threading.Event()
    statuses = []
    long_select = LONG_SELECT % scaled(40000000, 100000)
    pile = [threading.Thread(target=looping, args=(stop, lambda: inspect(admin, long_select), statuses))
            for _ in range(8)]
    for t in pile:
        t.start()
    time.sleep(0.5)
    samples = {"Bob's GET /api/songs?limit=50": Sample(), "Bob's GET /api/auth/me": Sample(),
               "Bob's sync to his other tab": Sample()}
    calls = [
        (samples["Bob's GET /api/songs?limit=50"], 0.05,
         lambda: request("GET", "/api/songs?limit=50", cookie=bob)[::2]),
        (samples["Bob's GET /api/auth/me"], 0.05, lambda: request("GET", "/api/auth/me", cookie=bob)[::2]),
    ]
    run_probes(calls, watch, samples["Bob's sync to his other tab"], seconds)
    departure = departure_heard(bob, watch)
    stop.set()
    for t in pile:
        t.join()
    report("8 long inspector statements with 6 status streams open", samples)
    statuses_line("the administrator's statements", statuses)
    print("   %-36s %s" % ("Bob's first tab gone: heard by the other",
                           "after %.1f s" % departure if departure is not None else "not within 30 s"))
    for s in list(streams):
        s.close()
    streams.clear()


def playlist_during_long_write(admin, bob, songs, seconds):
    body = json.dumps({"name": "Bob's mix", "description": "", "songIds": songs[:200]}).encode()
    # A build whose readers are still held by the statements before waits long.
    status, answer, _ = request("POST", "/api/playlists", body, bob, timeout=300)
    if status not in (200, 201):
        raise RuntimeError("playlist: %d %s" % (status, answer[:200]))
    playlist = json.loads(answer)["id"]
    delete = LONG_DELETE % scaled(20000000, 100000)
    alone = request("POST", "/api/admin/dbg/db-delete", json.dumps({"query": delete}).encode(), admin,
                    timeout=120)
    print("one long write alone: %d in %.0f ms" % (alone[0], alone[2] * 1000))
    stop = threading.Event()
    statuses = []
    writer = threading.Thread(target=looping, args=(stop, lambda: request(
        "POST", "/api/admin/dbg/db-delete", json.dumps({"query": delete}).encode(), admin, timeout=120),
        statuses))
    writer.start()
    time.sleep(0.3)
    samples = {"Bob's GET /api/playlists/:id": Sample(), "Bob's GET /api/songs?limit=50": Sample()}
    calls = [
        (samples["Bob's GET /api/playlists/:id"], 0.05,
         lambda: request("GET", "/api/playlists/%s?limit=50" % playlist, cookie=bob)[::2]),
        (samples["Bob's GET /api/songs?limit=50"], 0.05,
         lambda: request("GET", "/api/songs?limit=50", cookie=bob)[::2]),
    ]
    run_probes(calls, None, None, seconds)
    stop.set()
    writer.join()
    report("a playlist page during a long write", samples)
    statuses_line("the long writes", statuses)


def autoplay_lists(bob, count):
    pid = server_pid()
    before = rss_mib(pid) if pid else 0.0
    statuses = []
    lock = threading.Lock()
    todo = list(range(count))

    def one():
        while True:
            with lock:
                if not todo:
                    return
                todo.pop()
            # As the measurement did: a text per length, within the 4 KiB head.
            length = random.randint(1, 1899)
            exclude = ",".join("a" for _ in range(length))
            status = request("GET", "/api/autoplay?count=10&exclude=" + exclude, cookie=bob)[0]
            with lock:
                statuses.append(status)
    threads = [threading.Thread(target=one) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    time.sleep(2)
    after = rss_mib(pid) if pid else 0.0
    print("-- %d autoplay lists with 1 to 1,899 exclusions" % count)
    print("   resident memory before %.1f MiB, after %.1f MiB (%+.1f MiB)%s" % (
        before, after, after - before, "" if pid else "  (server process not found)"))
    statuses_line("their answers", statuses)


def writes_beside_searches(admin, writer_cookie, songs, writes):
    stop = threading.Event()
    search_statuses, inspector_statuses = [], []
    words = ["Song", "Artist", "Album", "1", "2", "3", "Song 1", "Artist 4"]
    searchers = [threading.Thread(target=looping, args=(stop, lambda: request(
        "GET", "/api/search?q=%s" % random.choice(words).replace(" ", "%20"), cookie=writer_cookie),
        search_statuses)) for _ in range(4)]
    long_select = LONG_SELECT % scaled(4000000, 10000)
    inspector = threading.Thread(target=looping, args=(stop, lambda: inspect(admin, long_select),
                                                       inspector_statuses))
    highest = [0.0]

    def watch_log():
        while not stop.is_set():
            highest[0] = max(highest[0], log_mib())
            stop.wait(0.1)
    watcher = threading.Thread(target=watch_log)
    for t in searchers + [inspector, watcher]:
        t.start()
    write_statuses = []
    started = time.monotonic()
    for i in range(writes):
        body = json.dumps({"songId": random.choice(songs), "listenMs": 60000, "durationMs": 240000,
                           "skipped": False}).encode()
        write_statuses.append(request("POST", "/api/listen", body, writer_cookie)[0])
    took = time.monotonic() - started
    stop.set()
    for t in searchers + [inspector, watcher]:
        t.join()
    during = highest[0]
    time.sleep(10)
    after = log_mib()
    print("-- %d writes beside 4 searching clients and a looping inspector statement (%.1f s)" % (writes, took))
    print("   -wal size: highest during %.1f MiB, 10 s after %.1f MiB" % (during, after))
    statuses_line("the writes", write_statuses)
    statuses_line("the searches", search_statuses)
    statuses_line("the inspector statements", inspector_statuses)


def main():
    admin = session_of("/api/auth/register", "admin")
    set_settings(admin, registrationEnabled=True)
    bob = session_of("/api/auth/register", "bob")
    with sqlite3.connect(DATABASE, timeout=60) as db:
        songs = insert_songs(db, 2000)
    print("bob is %s" % user_id("bob"))
    watch = SyncWatch(bob)
    time.sleep(0.5)
    seconds = scaled(10, 2)
    if "inspector" in SCENARIOS:
        inspector_beside_streams(admin, bob, watch, seconds)
    if "playlist" in SCENARIOS:
        playlist_during_long_write(admin, bob, songs, seconds)
    if "autoplay" in SCENARIOS:
        autoplay_lists(bob, scaled(16000, 20))
    if "log" in SCENARIOS:
        writes_beside_searches(admin, bob, songs, scaled(3000, 20))
    sys.stdout.flush()
    os._exit(0)  # the sync watch's reader thread holds its stream open


if __name__ == "__main__":
    main()
