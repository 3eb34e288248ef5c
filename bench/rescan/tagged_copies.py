#!/usr/bin/env python3
"""Copies of one untagged MP3, each with an ID3v2.3 tag of its own.

  tagged_copies.py TONE.mp3 DIR COUNT

Writes DIR/"Copy N.mp3" for N in 1..COUNT with the title "Copy N", the artist
"Copy artist N%10" and the album "Copy album N%20": files that ffmpeg would
take minutes to write one by one, made in a second.
"""
import os
import struct
import sys


def frame(name, text):
    body = b"\x00" + text.encode("latin-1")
    return name.encode() + struct.pack(">I", len(body)) + b"\x00\x00" + body


def syncsafe(size):
    return bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])


def main():
    tone_path, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(tone_path, "rb") as f:
        tone = f.read()
    for n in range(1, count + 1):
        frames = (frame("TIT2", "Copy %d" % n) + frame("TPE1", "Copy artist %d" % (n % 10))
                  + frame("TALB", "Copy album %d" % (n % 20)))
        with open(os.path.join(folder, "Copy %d.mp3" % n), "wb") as f:
            f.write(b"ID3\x03\x00\x00" + syncsafe(len(frames)) + frames + tone)


if __name__ == "__main__":
    main()
