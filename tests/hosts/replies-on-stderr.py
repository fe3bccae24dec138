#!/usr/bin/env python3
# Writes its replies to standard error, which browsers only log, never read as replies.
import json
import struct
import sys

while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    reply = json.dumps({"echo": message.get("text")}).encode()
    sys.stderr.buffer.write(struct.pack("<I", len(reply)) + reply)
    sys.stderr.buffer.flush()
