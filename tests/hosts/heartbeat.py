#!/usr/bin/env python3
# Sends {"heartbeat": true} every half second, asked or not, and echoes each message: frames an
# extension's port gets among its answers.
import json
import struct
import sys
import threading
import time

lock = threading.Lock()


def send(value):
    reply = json.dumps(value).encode()
    with lock:
        sys.stdout.buffer.write(struct.pack("<I", len(reply)) + reply)
        sys.stdout.buffer.flush()


def beat():
    while True:
        time.sleep(0.5)
        send({"heartbeat": True})


threading.Thread(target=beat, daemon=True).start()
while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    send({"echo": message.get("text")})
