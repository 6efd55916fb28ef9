#!/usr/bin/env python3
"""Writes the seeds of inflate_diff_fuzz into this folder's seeds/.

Input layout (see InflateDiffFuzz.cpp): byte 0 is the mode; with its two low
bits set the rest is a Deflate stream as it is, with them clear byte 2 picks
zlib's level and strategy, bytes 3.. hold (mode >> 2) % 5 bit flips of 3 bytes
each and the rest is the payload, repeated ((mode >> 5) & 7) * 4 times.
"""
import os
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "seeds")
os.makedirs(out, exist_ok=True)
text = (b"the quick brown fox jumps over the lazy dog; " * 40 +
        bytes(range(256)) + b"archive entry directory stream volume\n" * 30)


def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


seeds = {
    # streams as they are: empty final blocks of each type, stored, fixed,
    # dynamic, several blocks, the Adler-32 after the data, junk after it
    "raw-empty-fixed": b"\x01\x03\x00",
    "raw-empty-stored": b"\x01\x01\x00\x00\xff\xff",
    "raw-level0": b"\x01" + raw(text, 0),
    "raw-level1": b"\x01" + raw(text, 1),
    "raw-level9": b"\x01" + raw(text * 8, 9),
    "raw-fixed": b"\x01" + raw(text, 6, zlib.Z_FIXED),
    "raw-huffman": b"\x01" + raw(os.urandom(0) + text, 6, zlib.Z_HUFFMAN_ONLY),
    "raw-adler": b"\x01" + raw(text) + zlib.adler32(text).to_bytes(4, "big"),
    "raw-junk": b"\x01" + raw(text) + b"\x00\x01\x02\x03\x04\x05",
    # payloads deflated by the target: levels and strategies, with flips
    "deflate-default": bytes([0x00, 0x11, 0x06]) + text,
    "deflate-filtered-2flips": bytes([0x08, 0x22, 0x16, 0x40, 0x01, 3, 0x90, 0x02, 5]) + text,
    "deflate-huffman-1flip": bytes([0x04, 0x33, 0x29, 0x10, 0x00, 1]) + text,
    "deflate-rle-repeat": bytes([0x60, 0x44, 0x34]) + text,
    "deflate-fixed-3flips": bytes([0x0C, 0x55, 0x43, 0x20, 0x00, 0, 0x00, 0x01, 7, 0x55, 0x02, 4]) + text,
    "deflate-big-repeat": bytes([0xE0, 0x66, 0x09]) + text,
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
