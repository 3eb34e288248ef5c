#!/usr/bin/env python3
"""Password guessing beside an ordinary user, on a running server
(127.0.0.1:3000):

    guessing.py DATABASE BIG_TREE

- 128 guessers from 16 client addresses send wrong passwords for an account
  as fast as they are answered, for 10 s: Bob's song list meanwhile (p50,
  p99, max) and the guessers' answers by status;
- 60 rapid wrong passwords for one account from one address: how many were
  checked (401) and how many slowed (429), then the right password from
  another address;
- 3,000 wrong passwords for names of 60 KiB from 3,000 addresses (what the
  slow-down keeps of each): the server's resident memory before and after.
"""
import json
import socket
import threading
import time
from collections import Counter

import drive
from drive import HOST, PORT, Sample, probe_loop, read_answer, request, rss_mib, server_pid, session_of, set_settings


def login_from(address, username, password, timeout=15.0):
    """A sign-in sent as if from `address` (the server trusts loopback's
    X-Forwarded-For); its status, 0 when none came."""
    body = json.dumps({"username": username, "password": password}).encode()
    try:
        s = socket.create_connection((HOST, PORT), timeout=timeout)
    except OSError:
        return 0
    try:
        s.sendall(("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: %s\r\nConnection: close\r\n"
                   "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % (address, len(body))).encode()
                  + body)
        return read_answer(s, time.monotonic() + timeout)[0]
    except (OSError, ConnectionError, ValueError, IndexError):
        return 0
    finally:
        s.close()


def main():
    admin = session_of("/api/auth/register", "admin")
    set_settings(admin, registrationEnabled=True)
    bob = session_of("/api/auth/register", "bob")
    session_of("/api/auth/register", "victim")

    for label, guessers in (("nothing else running", 0), ("128 guessers from 16 addresses", 128)):
        stop = threading.Event()
        answers = Counter()
        lock = threading.Lock()

        def guess(n):
            address = "203.0.113.%d" % (n % 16 + 1)
            i = 0
            while not stop.is_set():
                status = login_from(address, "victim", "wrong-%d-%d" % (n, i))
                with lock:
                    answers[status] += 1
                i += 1

        threads = [threading.Thread(target=guess, args=(n,)) for n in range(guessers)]
        for t in threads:
            t.start()
        time.sleep(0.5 if guessers else 0)
        songs = Sample()
        probe = threading.Thread(target=probe_loop, args=(
            stop, songs, 0.05, lambda: request("GET", "/api/songs?limit=50", cookie=bob)[::2]))
        probe.start()
        time.sleep(10)
        stop.set()
        probe.join()
        for t in threads:
            t.join()
        print("-- %s" % label)
        print("   %-32s %s" % ("Bob's GET /api/songs?limit=50", songs.line()))
        if guessers:
            print("   guessers' answers: %s" % ", ".join("%s %d" % (k, v) for k, v in sorted(answers.items())))
        time.sleep(1)

    statuses = Counter(login_from("198.51.100.7", "bob", "wrong-%d" % i) for i in range(60))
    print("-- 60 rapid wrong passwords for bob from one address: %s" %
          ", ".join("%s %d" % (k, v) for k, v in sorted(statuses.items())))
    print("   the right password from another address: %d" % login_from("198.51.100.8", "bob", "bench-password"))

    pid = server_pid()
    before = rss_mib(pid)
    statuses = Counter(login_from("192.0.2.%d.%d" % (i // 250, i % 250), "n" * 61440 + str(i), "wrong")
                       for i in range(3000))
    time.sleep(1)
    print("-- 3,000 wrong passwords for names of 60 KiB from 3,000 addresses: %s; RSS %.1f -> %.1f MiB" %
          (", ".join("%s %d" % (k, v) for k, v in sorted(statuses.items())), before, rss_mib(pid)))


if __name__ == "__main__":
    main()
