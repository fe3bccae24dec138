#!/usr/bin/env python3
# Numbers its answers and stamps them with the time, as hosts with request IDs do: no two answers
# are the same bytes, yet each is the same answer.
import json
import struct
import sys
import time

count = 0
while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    count += 1
    text = message.get("text") if isinstance(message, dict) else None
    reply = json.dumps({"echo": text, "id": count, "time": time.time()}).encode()
    sys.stdout.buffer.write(struct.pack("<I", len(reply)) + reply)
    sys.stdout.buffer.flush()
