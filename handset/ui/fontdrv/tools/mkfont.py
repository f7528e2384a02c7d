#!/usr/bin/env python3
"""Wraps a font file in the handset's font data header.

Header (28 bytes): "HSFONT" and two NUL bytes, a version word and eight zero
bytes (the driver reads none of these 20 bytes), the payload length at byte
20 and the 32-bit sum of the payload's little-endian words at byte 24. The
payload is the font padded with NUL bytes to a multiple of 4.

usage: mkfont.py <font file> <output>
"""
import struct
import sys

MAGIC = b"HSFONT\0\0"
VERSION = 1


def wrap(font: bytes) -> bytes:
    payload = font + b"\0" * (-len(font) % 4)
    total = sum(struct.unpack("<%dI" % (len(payload) // 4), payload)) & 0xFFFFFFFF
    header = MAGIC + struct.pack("<I", VERSION) + b"\0" * 8 + struct.pack("<II", len(payload), total)
    assert len(header) == 28
    return header + payload


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 9
    with open(sys.argv[1], "rb") as f:
        font = f.read()
    data = wrap(font)
    tmp = sys.argv[2] + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    import os
    os.replace(tmp, sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
