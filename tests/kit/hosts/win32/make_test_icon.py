#!/usr/bin/env python3
"""Writes an icon file of one colour in 16, 32 and 48 pixels (32-bit BMP images):
make_test_icon.py <out.ico> <RRGGBB>"""
import struct
import sys


def image(size, rgb):
    r, g, b = rgb
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytes([b, g, r, 255]) * (size * size)
    mask_row = (size + 31) // 32 * 4
    return header + pixels + bytes(mask_row * size)


def main():
    out, colour = sys.argv[1], sys.argv[2]
    rgb = bytes.fromhex(colour)
    sizes = [16, 32, 48]
    images = [image(s, rgb) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main()
