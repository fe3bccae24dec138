#!/usr/bin/env python3
# Reads standard input as text: read(n) counts characters, not bytes, so for a message with "é"
# in it the host waits for a byte more than was sent; and a length with a byte of 80 or more
# (a message of 128 to 255 bytes, for one) is not UTF-8, which ends it with a traceback.
import json
import struct
import sys

while True:
    header = sys.stdin.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.read(struct.unpack("<I", header.encode())[0]))
    reply = json.dumps({"echo": message.get("text")}).encode()
    sys.stdout.buffer.write(struct.pack("<I", len(reply)) + reply)
    sys.stdout.buffer.flush()
