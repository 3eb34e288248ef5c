#!/usr/bin/env python3
"""Load shapes for bench/engine/run.sh that wrk cannot make.

  clients.py idle COUNT SECONDS PORT
      opens COUNT connections that send nothing and holds them; prints
      "open N" once they are all up, then holds them for SECONDS.
  clients.py trickle COUNT SECONDS PORT PATH
      COUNT clients each announce a 49 MiB POST body to PATH and send it in
      64 KiB pieces every 0.1 s; a client whose connection the server closes
      starts again. Prints how many answers arrived and their statuses.
"""
import resource
import socket
import sys
import time

BODY = 49 * 1024 * 1024
PIECE = b"x" * 65536


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def idle(count, seconds, port):
    held = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        held.append(s)
    print(f"open {len(held)}", flush=True)
    time.sleep(seconds)
    closed = 0
    for s in held:
        s.setblocking(False)
        try:
            if s.recv(1) == b"":
                closed += 1
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
    print(f"closed by the server meanwhile {closed}", flush=True)


def trickle(count, seconds, port, path):
    def start(i):
        s = socket.create_connection(("127.0.0.1", port))
        s.setblocking(False)
        head = (f"POST {path} HTTP/1.1\r\nHost: bench\r\nX-Forwarded-For: 10.99.0.{i}\r\n"
                f"Content-Type: application/json\r\nContent-Length: {BODY}\r\n\r\n").encode()
        s.send(head)
        return s

    clients = [start(i) for i in range(count)]
    statuses = {}
    sent = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for i, s in enumerate(clients):
            try:
                data = s.recv(65536)
                if data.startswith(b"HTTP/1.1 "):
                    code = data[9:12].decode()
                    statuses[code] = statuses.get(code, 0) + 1
                if data == b"":
                    raise ConnectionResetError()
            except BlockingIOError:
                pass
            except OSError:
                s.close()
                clients[i] = start(i)
                continue
            try:
                sent += s.send(PIECE)
            except BlockingIOError:
                pass
            except OSError:
                s.close()
                clients[i] = start(i)
        time.sleep(0.1)
    print(f"body bytes sent {sent}, answers {statuses}", flush=True)


def main():
    raise_descriptor_limit()
    mode = sys.argv[1]
    if mode == "idle":
        idle(int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]))
    elif mode == "trickle":
        trickle(int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
