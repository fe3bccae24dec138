#!/usr/bin/env python3
# Flushes after every fifth reply, to save writes: the first four wait for the fifth message.
import json
import struct
import sys

output = open(sys.stdout.fileno(), "wb", closefd=False)
count = 0
while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    reply = json.dumps({"echo": message.get("text")}).encode()
    output.write(struct.pack("<I", len(reply)) + reply)
    count += 1
    if count % 5 == 0:
        output.flush()
