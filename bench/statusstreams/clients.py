#!/usr/bin/env python3
"""Clients of the status-stream benchmark.

  clients.py settings PORT SESSION KEY=VALUE...   change settings (read, edit, write back)
  clients.py streams PORT SESSION N STOPFILE      hold N process-status streams open
  clients.py probe PORT INTERVAL_MS STOPFILE OUT [kept|fresh] [PATH] [SESSION]
                                                  GET PATH (default /api/info) every
                                                  INTERVAL_MS, on one kept connection or a
                                                  fresh one each time, signed in with
                                                  SESSION when given

Every request carries an "X-Forwarded-For" address of its own: the client
connects from 127.0.0.1, a trusted proxy, so the rate limiter keys on that
header and its 600 requests per minute per address are never reached.
"""
import http.client
import json
import os
import selectors
import socket
import sys
import time

addresses = 0


def next_address(prefix):
    global addresses
    addresses += 1
    return "%s.%d.%d" % (prefix, (addresses >> 8) & 255, addresses & 255)


def settings(port, session, pairs):
    headers = {"Cookie": "session=" + session, "X-Forwarded-For": next_address("198.51")}
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    conn.request("GET", "/api/admin/settings", headers=headers)
    current = json.loads(conn.getresponse().read())
    for pair in pairs:
        key, value = pair.split("=", 1)
        current[key] = json.loads(value)
    headers["Content-Type"] = "application/json"
    conn.request("PUT", "/api/admin/settings", body=json.dumps(current), headers=headers)
    reply = conn.getresponse()
    body = reply.read()
    if reply.status != 200:
        sys.exit("settings: %d %s" % (reply.status, body))


def streams(port, session, count, stop_file):
    selector = selectors.DefaultSelector()
    received = {}
    for i in range(count):
        sock = socket.create_connection(("127.0.0.1", port))
        sock.sendall(("GET /api/admin/process-status HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Cookie: session=%s\r\nX-Forwarded-For: %s\r\n\r\n"
                      % (session, next_address("203.0"))).encode())
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ, i)
        received[i] = b""
    connected = set()
    frames = 0
    announced = False
    while not os.path.exists(stop_file):
        for key, _ in selector.select(timeout=0.2):
            try:
                data = key.fileobj.recv(65536)
            except BlockingIOError:
                continue
            if not data:
                selector.unregister(key.fileobj)
                continue
            frames += data.count(b"data: ")
            if key.data not in connected:
                received[key.data] += data
                if b": connected" in received[key.data]:
                    connected.add(key.data)
                    received[key.data] = b""
        if not announced and len(connected) == count:
            print("open %d" % count, flush=True)
            announced = True
    print("frames %d connected %d" % (frames, len(connected)), flush=True)


def probe(port, interval_ms, stop_file, out, fresh, path="/api/info", session=None):
    latencies = []
    conn = None
    next_at = time.monotonic()
    failures = 0
    while not os.path.exists(stop_file):
        now = time.monotonic()
        if now < next_at:
            time.sleep(next_at - now)
        next_at += interval_ms / 1000.0
        start = time.monotonic()
        try:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            headers = {"X-Forwarded-For": next_address("192.0")}
            if session:
                headers["Cookie"] = "session=" + session
            conn.request("GET", path, headers=headers)
            reply = conn.getresponse()
            reply.read()
            if reply.status != 200:
                failures += 1
            if fresh:
                conn.close()
                conn = None
        except (OSError, http.client.HTTPException):
            failures += 1
            conn = None
            continue
        latencies.append((time.monotonic() - start) * 1000.0)
        # A late sample is not made up for: the probe keeps its rhythm.
        if next_at < time.monotonic():
            next_at = time.monotonic()
    with open(out, "w") as f:
        f.write("failures %d\n" % failures)
        for value in latencies:
            f.write("%.3f\n" % value)


def main():
    mode = sys.argv[1]
    if mode == "settings":
        settings(int(sys.argv[2]), sys.argv[3], sys.argv[4:])
    elif mode == "streams":
        streams(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5])
    elif mode == "probe":
        probe(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5],
              len(sys.argv) > 6 and sys.argv[6] == "fresh", *sys.argv[7:9])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
