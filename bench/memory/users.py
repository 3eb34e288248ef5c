#!/usr/bin/env python3
"""Playback memory across users, on a running server (127.0.0.1:3000), read
from the server's own resident memory as drive.py reads it.

    users.py <server pid> streams   # users at the budget, 16 stalled streams each
    users.py <server pid> stored    # 64 accounts, each storing one state at the budget
    users.py <server pid> fair      # 40 accounts at the budget, a newcomer, then the 40 deleted

streams: USERS_FIRST users (8) each store a state at the budget and then open
16 playback streams for devices of their own that stop reading after the
head (so every opening frame stays in the server, behind a full socket);
peak and held memory, then 30 s after those streams closed; then USERS_ALL
users (16: the whole process's 256 stream places) the same way.
stored: 64 fresh accounts each send one sync at the budget, in turn; the
answers and the memory held after 56 and after 64 of them."""
import json
import os
import sys
import time

import drive
from drive import BUDGET, MIB, cookie_of, peak_mib, request, reset_peak, rss_mib, settle, stalled_stream, sync_body

STREAMS_PER_USER = 16


def register(count, prefix):
    """count signed-in users; the first account of the server is the administrator."""
    admin = cookie_of("/api/auth/register", {"username": prefix + "-admin", "password": "secret1"})
    status, _, _ = request("PUT", "/api/admin/settings", json.dumps({"registrationEnabled": True}).encode(), admin)
    assert status == 200, status
    return [cookie_of("/api/auth/register", {"username": "%s%d" % (prefix, i), "password": "secret1"})
            for i in range(count)]


def budget_queue():
    songs = drive.realistic_queue(BUDGET - 64 * 1024)
    return "[" + ",".join(songs) + "]", len(songs)


def store(cookie, queue_text):
    return request("POST", "/api/playback/commands", sync_body(queue_text, 0, "player"), cookie)[0]


def open_streams(cookies):
    streams = []
    for c in cookies:
        streams += [stalled_stream(c, "tab-%d" % i) for i in range(STREAMS_PER_USER)]
    return streams


def streams_scenario():
    first = int(os.environ.get("USERS_FIRST", "8"))
    every = int(os.environ.get("USERS_ALL", "16"))
    cookies = register(every, "listener")
    queue_text, count = budget_queue()
    print("state at the budget: %d song objects, %.2f MiB" % (count, len(queue_text) / MIB))
    resting = settle(3)
    print("resting RSS                                          %7.1f MiB" % resting)

    for users in (first, every):
        reset_peak()
        answers = [store(c, queue_text) for c in cookies[:users]]
        streams = open_streams(cookies[:users])
        time.sleep(3)
        held = rss_mib() - resting
        print("%2d users at the budget, %d stalled streams each: stores %s; peak %+7.1f MiB, held %+7.1f MiB (%.1f per user)" % (
            users, STREAMS_PER_USER, "200" if set(answers) == {200} else ",".join(map(str, answers)),
            peak_mib() - resting, held, held / users))
        for s in streams:
            s.close()
        print("   30 s after their streams left                     %+7.1f MiB" % (settle(30) - resting))


def stored_scenario():
    accounts = int(os.environ.get("ACCOUNTS", "64"))
    cookies = register(accounts, "account")
    queue_text, count = budget_queue()
    print("state at the budget: %d song objects, %.2f MiB" % (count, len(queue_text) / MIB))
    resting = settle(3)
    print("resting RSS                                          %7.1f MiB" % resting)
    answers = []
    reset_peak()
    for i, c in enumerate(cookies):
        status, body, _ = request("POST", "/api/playback/commands", sync_body(queue_text, 0, "player"), c)
        answers.append(status)
        if status != 200 and answers.count(status) == 1:
            print("   first refusal, account %d: %d %s" % (i + 1, status, body[:120].decode(errors="replace")))
        if i + 1 in (56, accounts):
            held = settle(3) - resting
            print("%2d accounts storing a state at the budget: %d stored, %d refused; held %+7.1f MiB" % (
                i + 1, answers.count(200), len(answers) - answers.count(200), held))
    print("   peak while storing                                %+7.1f MiB" % (peak_mib() - resting))
    # Nothing stored was lost: every account that was answered 200 still has its queue.
    kept = 0
    for status, c in zip(answers, cookies):
        if status != 200:
            continue
        code, body, _ = request("GET", "/api/playback/session", cookie=c)
        kept += code == 200 and json.loads(body)["state"]["queue"].__len__() == count
    print("   sessions still holding their stored queue: %d of %d" % (kept, answers.count(200)))


def fair_scenario():
    """40 accounts with no stream open store a state at the budget; then a
    newcomer plays a 20-song queue; then the 40 accounts are deleted in the
    database inspector and the memory is read 15 s later."""
    accounts = int(os.environ.get("ACCOUNTS", "40"))
    admin = cookie_of("/api/auth/register", {"username": "fair-admin", "password": "secret1"})
    status, _, _ = request("PUT", "/api/admin/settings", json.dumps({"registrationEnabled": True}).encode(), admin)
    assert status == 200, status
    cookies = [cookie_of("/api/auth/register", {"username": "filler%d" % i, "password": "secret1"})
               for i in range(accounts)]
    newcomer = cookie_of("/api/auth/register", {"username": "newcomer", "password": "secret1"})
    queue_text, count = budget_queue()
    resting = settle(3)
    print("resting RSS                                          %7.1f MiB" % resting)
    answers = [store(c, queue_text) for c in cookies]
    print("%d accounts at the budget: %d stored, %d refused; held %+7.1f MiB" % (
        accounts, answers.count(200), len(answers) - answers.count(200), settle(3) - resting))
    twenty = "[" + ",".join(drive.realistic_queue(32 * 1024)[:20]) + "]"
    status, body, _ = request("POST", "/api/playback/commands", sync_body(twenty, 0, "phone"), newcomer)
    print("   the newcomer's 20-song play: %d %s" % (status, "" if status == 200 else body[:120].decode(errors="replace")))
    statement = json.dumps({"query": "DELETE FROM users WHERE username LIKE 'filler%'"}).encode()
    status, body, _ = request("POST", "/api/admin/dbg/db-delete", statement, admin)
    print("   the %d accounts deleted in the inspector: %d" % (accounts, status))
    print("   15 s after                                        %+7.1f MiB" % (settle(15) - resting))


if __name__ == "__main__":
    {"streams": streams_scenario, "stored": stored_scenario, "fair": fair_scenario}[sys.argv[2]]()
