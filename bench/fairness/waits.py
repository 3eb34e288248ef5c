#!/usr/bin/env python3
"""Requests that wait for a pool beside an ordinary user, on a running server
(127.0.0.1:3000), with the helpers of drive.py:

    waits.py DATABASE BIG_TREE

- 64 guessers that change address every 5 guesses, then 128 guessers from
  128 addresses, sending wrong passwords for an account as fast as they are
  answered (their sign-ins wait for a password-check place);
- 16 users running 4 loops each of broad searches over 100,000 songs (their
  reads wait for a reader).

Beside each: Bob's song list, GET /api/auth/me and his sync frames to his
other tab (p50, p99, max), and the loads' answers by status. BIG_TREE is
taken for the same command line as drive.py and not used; SECONDS (default
10) is each scenario's length.
"""
import os
import random
import sqlite3
import sys
import threading
import time
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive  # noqa: E402  (reads DATABASE and BIG_TREE from sys.argv)
from drive import (Sample, SyncWatch, insert_songs, request, run_probes, session_of,  # noqa: E402
                   set_settings)
from guessing import login_from  # noqa: E402

SECONDS = float(os.environ.get("SECONDS", "10"))


def beside(label, load, bob, watch):
    """Bob's probes while `load(stop, statuses)` runs in its threads."""
    stop = threading.Event()
    statuses = Counter()
    threads = load(stop, statuses)
    for t in threads:
        t.start()
    time.sleep(0.5 if threads else 0)
    samples = {"Bob's GET /api/songs?limit=50": Sample(), "Bob's GET /api/auth/me": Sample(),
               "Bob's sync to his other tab": Sample()}
    calls = [
        (samples["Bob's GET /api/songs?limit=50"], 0.05,
         lambda: request("GET", "/api/songs?limit=50", cookie=bob)[::2]),
        (samples["Bob's GET /api/auth/me"], 0.05, lambda: request("GET", "/api/auth/me", cookie=bob)[::2]),
    ]
    run_probes(calls, watch, samples["Bob's sync to his other tab"], SECONDS)
    stop.set()
    for t in threads:
        t.join()
    print("-- %s" % label)
    for name, sample in samples.items():
        print("   %-32s %s" % (name, sample.line()))
    if threads:
        print("   the load's answers: %s" % ", ".join("%s %d" % (k, v) for k, v in sorted(statuses.items())))
    sys.stdout.flush()
    time.sleep(1)


def nothing(stop, statuses):
    return []


def guessers(count, guesses_per_address):
    def load(stop, statuses):
        lock = threading.Lock()

        def guess(n):
            i = 0
            while not stop.is_set():
                address = "198.%d.%d.%d" % (19 + n % 2, (n * 7919 + i // guesses_per_address) % 250,
                                            n % 250 + 1) if guesses_per_address else "203.0.%d.%d" % (
                                                113 + n // 250, n % 250 + 1)
                status = login_from(address, "victim", "wrong-%d-%d" % (n, i))
                with lock:
                    statuses[status] += 1
                i += 1
        return [threading.Thread(target=guess, args=(n,)) for n in range(count)]
    return load


def searchers(cookies, loops_each):
    words = ["Song", "Artist", "Album", "Song 1", "Artist 4", "Album 2"]

    def load(stop, statuses):
        lock = threading.Lock()

        def search(cookie):
            while not stop.is_set():
                status = request("GET", "/api/search?q=%s" % random.choice(words).replace(" ", "%20"),
                                 cookie=cookie, timeout=30)[0]
                with lock:
                    statuses[status] += 1
        return [threading.Thread(target=search, args=(c,)) for c in cookies for _ in range(loops_each)]
    return load


def main():
    admin = session_of("/api/auth/register", "admin")
    set_settings(admin, registrationEnabled=True)
    bob = session_of("/api/auth/register", "bob")
    session_of("/api/auth/register", "victim")
    with sqlite3.connect(drive.DATABASE, timeout=60) as db:
        insert_songs(db, 100_000)
    users = [session_of("/api/auth/register", "searcher%d" % i) for i in range(16)]
    watch = SyncWatch(bob)
    time.sleep(0.5)
    beside("nothing else running", nothing, bob, watch)
    beside("64 guessers changing address every 5 guesses", guessers(64, 5), bob, watch)
    beside("128 guessers from 128 addresses", guessers(128, 0), bob, watch)
    beside("16 users with 4 loops each of broad searches over 100,000 songs", searchers(users, 4), bob, watch)
    sys.stdout.flush()
    os._exit(0)  # the sync watch's reader thread holds its stream open


if __name__ == "__main__":
    main()
