#!/usr/bin/env python3
# Reads every message and answers none (its author meant to reply later, or only logs them).
import struct
import sys

while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    sys.stdin.buffer.read(struct.unpack("<I", header)[0])
