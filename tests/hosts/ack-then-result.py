#!/usr/bin/env python3
# Answers each message twice: at once that it has it, then with the result, as hosts with slow
# work do. sendNativeMessage resolves with the first frame only.
import json
import struct
import sys


def send(value):
    reply = json.dumps(value).encode()
    sys.stdout.buffer.write(struct.pack("<I", len(reply)) + reply)
    sys.stdout.buffer.flush()


while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    send({"ack": True})
    send({"echo": message.get("text")})
