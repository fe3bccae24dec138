#!/usr/bin/env python3
# A correct host: binary standard streams, a whole frame read before it is parsed, each reply
# flushed as it is written, and an exit when the browser closes standard input.
import json
import struct
import sys

while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    text = message.get("text") if isinstance(message, dict) else None
    reply = json.dumps({"echo": text}).encode()
    sys.stdout.buffer.write(struct.pack("<I", len(reply)) + reply)
    sys.stdout.buffer.flush()
