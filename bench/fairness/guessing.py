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
  slow-down keeps of each): the server's resident memory before and after;
- a household: a browser that signed in before, a guesser on its address
  (and on the empty address of a proxy that sends no X-Forwarded-For) with
  25 wrong passwords and then one each time the wait ends, for 60 s: the
  statuses of the browser's right password, and of another browser's
  without its mark, once a second;
- the flush: an address blocked after 11 failures at one account, then
  70,000 failures for unknown names (with passwords too long to be
  checked) from 3,500 other addresses, more keys than the slow-down's
  table of 65,536 holds even beside the counts of the steps before: the
  blocked address's next 5 wrong passwords;
- 1,000 addresses guessing at one account as fast as they are answered for
  60 s: how many guesses were checked.

GUESSING_STEPS=household,flush,many runs only those of the last three.
"""
import json
import os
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


def sign_in(address, username, password, marks=None, timeout=15.0):
    """A sign-in as if from `address` (None: without X-Forwarded-For, the
    empty address of a proxy that sends none), carrying the browser's device
    marks; (status, the marks the answer sets or None, Retry-After or 0);
    status 0 when no answer came."""
    body = json.dumps({"username": username, "password": password}).encode()
    head = ("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "Content-Type: application/json\r\nContent-Length: %d\r\n" % len(body))
    if address is not None:
        head += "X-Forwarded-For: %s\r\n" % address
    if marks:
        head += "Cookie: device=%s\r\n" % marks
    try:
        s = socket.create_connection((HOST, PORT), timeout=timeout)
    except OSError:
        return 0, None, 0
    answer = b""
    try:
        s.sendall((head + "\r\n").encode() + body)
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    except OSError:
        pass
    finally:
        s.close()
    head_text = answer.split(b"\r\n\r\n", 1)[0].decode(errors="replace")
    lines = head_text.split("\r\n")
    try:
        status = int(lines[0].split(" ", 2)[1])
    except (IndexError, ValueError):
        return 0, None, 0
    set_marks, retry = None, 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        value = value.strip()
        if name.lower() == "set-cookie" and value.startswith("device="):
            set_marks = value[len("device="):].split(";", 1)[0]
        if name.lower() == "retry-after":
            retry = int(value)
    return status, set_marks, retry


def counted(statuses):
    return ", ".join("%s %d" % (k, v) for k, v in sorted(Counter(statuses).items()))


def household(address, label, account):
    """A browser that signed in to `account` before, and a guesser on its address."""
    status, marks, _ = sign_in(address, account, "bench-password")
    if status != 200:
        raise RuntimeError("household sign-in: %d" % status)
    stop = threading.Event()
    guesses = Counter()

    def guess():
        for i in range(25):
            guesses[sign_in(address, account, "guess-%d" % i)[0]] += 1
        i = 0
        while not stop.is_set():
            status, _, retry = sign_in(address, account, "guess-again-%d" % i)
            guesses[status] += 1
            i += 1
            stop.wait(retry if status == 429 else 0)

    guesser = threading.Thread(target=guess)
    guesser.start()
    time.sleep(1)
    marked, unmarked = [], []
    end = time.monotonic() + 60
    while time.monotonic() < end:
        status, renewed, _ = sign_in(address, account, "bench-password", marks)
        marked.append(status)
        marks = renewed or marks
        unmarked.append(sign_in(address, account, "bench-password")[0])
        time.sleep(1)
    stop.set()
    guesser.join()
    print("-- a household on %s beside a guesser there, 60 s:" % label)
    print("   its browser that signed in before, the right password: %s" % counted(marked))
    print("   another browser there without its mark, the right password: %s" % counted(unmarked))
    print("   the guesser's answers: %s" % counted(list(guesses.elements())))


def flush():
    """An address blocked at one account, then junk from many addresses."""
    blocked = "198.51.100.60"
    failures = 0
    while failures < 11:
        status, _, retry = sign_in(blocked, "flushed", "wrong-%d" % failures)
        if status == 401:
            failures += 1
        elif status == 429:
            time.sleep(retry)
    status, _, retry = sign_in(blocked, "flushed", "wrong-again")
    print("-- the flush: an address after 11 failures at one account: %d, Retry-After %d s" % (status, retry))
    started = time.monotonic()
    answers = Counter()
    lock = threading.Lock()
    long_password = "x" * 80  # over bcrypt's 72 bytes: refused without a check

    def junk(worker):
        mine = Counter()
        for n in range(worker, 70000, 32):
            address = "203.0.113.%d.%d" % (n // 20 // 250, n // 20 % 250)
            mine[sign_in(address, "nobody-%d" % n, long_password)[0]] += 1
        with lock:
            answers.update(mine)

    workers = [threading.Thread(target=junk, args=(w,)) for w in range(32)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    took = time.monotonic() - started
    after = [sign_in(blocked, "flushed", "wrong-after-%d" % i)[0] for i in range(5)]
    print("   70,000 failures for unknown names from 3,500 addresses in %.1f s: %s" %
          (took, counted(list(answers.elements()))))
    print("   then the blocked address's next 5 wrong passwords: %s" % counted(after))


def many_addresses():
    """1,000 addresses guessing at one account as fast as answered."""
    stop = threading.Event()
    answers = Counter()
    lock = threading.Lock()

    def guess(worker):
        mine = Counter()
        i = worker
        while not stop.is_set():
            address = "10.77.%d.%d" % (i % 1000 // 250, i % 250)
            mine[sign_in(address, "many", "guess-%d" % i)[0]] += 1
            i += 64
        with lock:
            answers.update(mine)

    threads = [threading.Thread(target=guess, args=(w,)) for w in range(64)]
    for t in threads:
        t.start()
    time.sleep(60)
    stop.set()
    for t in threads:
        t.join()
    print("-- 1,000 addresses guessing at one account for 60 s: %s (checked: %d)" %
          (counted(list(answers.elements())), answers[401]))


def main():
    admin = session_of("/api/auth/register", "admin")
    set_settings(admin, registrationEnabled=True)
    bob = session_of("/api/auth/register", "bob")
    for name in ("victim", "household", "household2", "flushed", "many"):
        session_of("/api/auth/register", name)
    steps = os.environ.get("GUESSING_STEPS")
    if steps:
        run_steps(steps.split(","))
        return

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

    _, bob_marks, _ = sign_in("198.51.100.9", "bob", "bench-password")
    statuses = Counter(login_from("198.51.100.7", "bob", "wrong-%d" % i) for i in range(60))
    print("-- 60 rapid wrong passwords for bob from one address: %s" %
          ", ".join("%s %d" % (k, v) for k, v in sorted(statuses.items())))
    print("   the right password from another address: %d; with his browser's mark: %d" %
          (login_from("198.51.100.8", "bob", "bench-password"),
           sign_in("198.51.100.8", "bob", "bench-password", bob_marks)[0]))

    pid = server_pid()
    before = rss_mib(pid)
    statuses = Counter(login_from("192.0.2.%d.%d" % (i // 250, i % 250), "n" * 61440 + str(i), "wrong")
                       for i in range(3000))
    time.sleep(1)
    print("-- 3,000 wrong passwords for names of 60 KiB from 3,000 addresses: %s; RSS %.1f -> %.1f MiB" %
          (", ".join("%s %d" % (k, v) for k, v in sorted(statuses.items())), before, rss_mib(pid)))
    run_steps(["household", "flush", "many"])


def run_steps(steps):
    for step in steps:
        if step == "household":
            household("198.51.100.50", "one address", "household")
            # Another account, so that nothing of the first carries over.
            household(None, "the empty address (a proxy that sends no X-Forwarded-For)", "household2")
        elif step == "flush":
            flush()
        elif step == "many":
            many_addresses()
        else:
            raise SystemExit("unknown step %s" % step)



if __name__ == "__main__":
    main()
