#!/usr/bin/env python3
"""Writes the benchmark corpus, shaped like an installed program's or a
source tree's files: about 436 MB and 16,000 files at scale 1.

  text/   58% of the bytes, text files of log-normal sizes (median 8 KiB,
          a tail into the megabytes, none above 16 MiB)
  media/  30%, incompressible files (median 256 KiB, none above 16 MiB)
  small/  12%, files of 1 to 20 KiB

Most files are small and most bytes sit in files of tens of kilobytes to a
few megabytes, so a run spends its time both per file and per byte."""
import os
import random
import sys

out = sys.argv[1]
scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
total = int(436_000_000 * scale)
rng = random.Random(4242)
os.makedirs(out, exist_ok=True)

words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
         for _ in range(5000)]


def text_block(n):
    parts, size = [], 0
    while size < n:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(5, 14))) + "\n"
        parts.append(line)
        size += len(line)
    return "".join(parts).encode()[:n]


TEXT = text_block(4 << 20)


def text(n):
    """n bytes of text taken from the shared block at a random place, so
    that files do not repeat each other exactly."""
    parts, left = [], n
    while left > 0:
        at = rng.randrange(len(TEXT))
        part = TEXT[at:at + left]
        parts.append(part)
        left -= len(part)
    return b"".join(parts)


def lognormal(median, sigma, cap):
    return max(1, min(cap, int(rng.lognormvariate(0, sigma) * median)))


def fill(folder, budget, size_of, content_of, suffix):
    written, i = 0, 0
    while written < budget:
        n = min(size_of(), budget - written)
        d = os.path.join(out, folder, f"d{i // 200:03d}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"{folder}{i:05d}{suffix}"), "wb") as f:
            f.write(content_of(n))
        written += n
        i += 1


fill("text", int(total * 0.58), lambda: lognormal(8 << 10, 1.5, 16 << 20), text, ".txt")
fill("media", int(total * 0.30), lambda: lognormal(256 << 10, 1.2, 16 << 20), os.urandom, ".bin")
fill("small", int(total * 0.12), lambda: rng.randint(1024, 20 * 1024), text, ".txt")
