#!/usr/bin/env python3
"""Generates the code-page tables of /usr/share/graphics/ from Python's codecs.

Each table is an array of 4-byte entries, one per character code of the code
page, holding the character's UTF-8 form (1 to 3 bytes) padded with NUL bytes.
A code the encoding does not define gets an all-zero entry (no output).

    tools/gen_codepages.py [output directory]   (default: tools/codepages)
"""
import os
import sys

SINGLE = [  # file, codec
    ("8859-2.enc", "iso8859_2"),
    ("win1251.enc", "cp1251"),
    ("win1253.enc", "cp1253"),
]


def entry(raw, codec):
    try:
        text = raw.decode(codec)
    except UnicodeDecodeError:
        return b"\0\0\0\0"
    if len(text) != 1:
        return b"\0\0\0\0"
    utf8 = text.encode("utf-8")
    if len(utf8) > 3:
        return b"\0\0\0\0"
    return utf8.ljust(4, b"\0")


def double(codec, leads, trails):
    out = bytearray()
    for c in leads:
        for b in trails:
            out += entry(bytes([c, b]), codec)
    return bytes(out)


def tables():
    for name, codec in SINGLE:
        yield name, b"".join(entry(bytes([c]), codec) for c in range(0x80, 0x100)), 512
    # Shift_JIS: leads 0x81-0x9F then 0xE0-0xEA, 190 trail positions 0x40-0xFD.
    sjis_leads = list(range(0x81, 0xA0)) + list(range(0xE0, 0xEB))
    yield "shiftjis.enc", double("shift_jis", sjis_leads, range(0x40, 0xFE)), 31920
    # GB2312 (EUC-CN): leads 0xA1-0xF7, trails 0xA1-0xFE.
    yield "gb2312.enc", double("gb2312", range(0xA1, 0xF8), range(0xA1, 0xFF)), 32712
    # Big5: leads 0xA1-0xFE, trails 0x40-0x7E then 0xA1-0xFE (157 per row).
    big5_trails = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
    yield "big5.enc", double("big5", range(0xA1, 0xFF), big5_trails), 59032
    # KS C 5601 (EUC-KR): leads 0xA1-0xFD, trails 0xA1-0xFE.
    yield "ksc5601.enc", double("euc_kr", range(0xA1, 0xFE), range(0xA1, 0xFF)), 34968


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "codepages")
    os.makedirs(outdir, exist_ok=True)
    for name, data, size in tables():
        assert len(data) == size, (name, len(data), size)
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
        mapped = sum(1 for i in range(0, len(data), 4) if data[i])
        print(f"{name}: {len(data)} bytes, {mapped}/{len(data) // 4} codes mapped")


if __name__ == "__main__":
    main()
