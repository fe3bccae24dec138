#!/usr/bin/env python3
# Sends the whole message back inside its reply: right for small messages, but the reply to a
# message of 1 MiB is over the 1 MiB that browsers take from a host.
import json
import struct
import sys

while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    reply = json.dumps({"echo": message}).encode()
    sys.stdout.buffer.write(struct.pack("<I", len(reply)) + reply)
    sys.stdout.buffer.flush()
