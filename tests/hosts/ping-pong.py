#!/usr/bin/env python3
# Answers the JSON string "ping" with the JSON string "pong": a message need not be an object.
import json
import struct
import sys

while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    if message == "ping":
        reply = json.dumps("pong").encode()
        sys.stdout.buffer.write(struct.pack("<I", len(reply)) + reply)
        sys.stdout.buffer.flush()
