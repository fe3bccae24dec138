#!/usr/bin/env python3
# Says it is ready before it is asked anything, then echoes: a frame the extension did not ask
# for, which sendNativeMessage takes for the answer.
import json
import struct
import sys


def send(value):
    reply = json.dumps(value).encode()
    sys.stdout.buffer.write(struct.pack("<I", len(reply)) + reply)
    sys.stdout.buffer.flush()


send({"status": "ready"})
while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    send({"echo": message.get("text")})
