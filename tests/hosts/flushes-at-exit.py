#!/usr/bin/env python3
# Never flushes: its replies sit in its buffered binary handle on standard output until it
# exits, after the browser has closed its input and stopped reading.
import json
import struct
import sys

output = open(sys.stdout.fileno(), "wb", closefd=False)

while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    reply = json.dumps({"echo": message.get("text")}).encode()
    output.write(struct.pack("<I", len(reply)) + reply)
