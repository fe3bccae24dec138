#!/usr/bin/env python3
# Refuses to run unless started as a browser starts it: Chromium passes the caller's origin
# (on Windows also --parent-window=N), Firefox the manifest's path and the add-on's ID.
import json
import os
import re
import struct
import sys

args = sys.argv[1:]
chromium = (len(args) >= 1 and re.fullmatch(r"chrome-extension://[a-p]{32}/", args[0])
            and all(re.fullmatch(r"--parent-window=\d+", a) for a in args[1:]))
firefox = (len(args) == 2 and os.path.isabs(args[0]) and args[0].endswith(".json")
           and re.fullmatch(r"\{[0-9a-fA-F-]{36}\}|[A-Za-z0-9._-]*@[A-Za-z0-9._-]+", args[1]))
if not (chromium or firefox):
    sys.stderr.write(f"not started by a browser: {args}\n")
    sys.exit(1)

while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack("<I", header)[0]))
    reply = json.dumps({"echo": message.get("text")}).encode()
    sys.stdout.buffer.write(struct.pack("<I", len(reply)) + reply)
    sys.stdout.buffer.flush()
