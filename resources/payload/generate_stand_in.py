#!/usr/bin/env python3
"""Writes deterministic stand-ins for the two payload files.

The real files ship with each release and are never committed. The stand-ins have the
exact sizes of the shipped pair and a similar mix of content: mostly already-compressed
data (noise) with stretches of text and of structured records, so that the packed
archive is about as large, and decodes about as fast, as the shipped one.

usage: generate_stand_in.py OUTPUT_DIR
"""

import os
import random
import struct
import sys

FILES = [
    ("Vesk2/Binaries/Win64/dxgi.dll", 8_458_752, 0.10),
    ("Vesk2/Content/Paks/pakchunk999999-Windows_999_P.pak", 51_396_152, 0.10),
]
BLOCK = 64 * 1024
SEED = 0x5645534B  # fixed, so every build folder gets the same bytes
FIXED_TIME = 1_700_000_000  # file and folder times, so that the packed archive is stable


def make_vocabulary(rng):
    letters = "abcdefghijklmnopqrstuvwxyz_"
    return [
        "".join(rng.choice(letters) for _ in range(rng.randint(2, 10))).encode()
        for _ in range(1000)
    ]


ZIPF = []
for rank in range(1000):
    ZIPF.append((ZIPF[-1] if ZIPF else 0.0) + 1.0 / (rank + 1))


def text_block(rng, vocabulary):
    # Word frequencies follow Zipf's law, as in natural text.
    words = rng.choices(vocabulary, cum_weights=ZIPF, k=BLOCK // 4)
    return b" ".join(words)[:BLOCK]


def record_block(rng):
    # Fixed-size records with slowly changing fields, like tables and vertex data.
    out = bytearray()
    base = rng.getrandbits(32)
    while len(out) < BLOCK:
        base = (base + rng.randint(0, 3)) & 0xFFFFFFFF
        out += struct.pack("<IHHf", base, rng.getrandbits(3), 0x1F, rng.randint(0, 15) / 4.0)
    return bytes(out[:BLOCK])


def write_file(path, size, noise_share, rng, vocabulary):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as out:
        left = size
        while left > 0:
            pick = rng.random()
            if pick < noise_share:
                block = rng.randbytes(BLOCK)
            elif pick < noise_share + (1 - noise_share) / 2:
                block = text_block(rng, vocabulary)
            else:
                block = record_block(rng)
            block = block[:left]
            out.write(block)
            left -= len(block)
    os.utime(tmp, (FIXED_TIME, FIXED_TIME))
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    rng = random.Random(SEED)
    vocabulary = make_vocabulary(rng)
    for relative, size, noise_share in FILES:
        write_file(os.path.join(root, relative), size, noise_share, rng, vocabulary)
    for folder, _, _ in os.walk(os.path.join(root, "Vesk2")):
        os.utime(folder, (FIXED_TIME, FIXED_TIME))


if __name__ == "__main__":
    main()
