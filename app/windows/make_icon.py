#!/usr/bin/env python3
"""Packs square PNG images into one Windows icon file (.ico).

    make_icon.py --output vesk2.ico 16.png 24.png ... 256.png

Each image is stored as it is, PNG-compressed, which Windows reads since Vista. The
images are written smallest first; each must be a square PNG of 1 to 256 pixels, and no
size may appear twice.
"""
import argparse
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data, name):
    # The IHDR chunk comes first: length, type, width, height (big-endian).
    if len(data) < 24 or data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise ValueError(f"{name}: not a PNG file")
    width, height = struct.unpack(">II", data[16:24])
    if width != height or not 1 <= width <= 256:
        raise ValueError(f"{name}: {width}x{height} is not a square icon of at most 256 pixels")
    return width


def pack(images):
    """images: list of (size, bytes), sorted by size. Answers the .ico file's bytes."""
    header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 (icon), count
    offset = len(header) + 16 * len(images)
    directory = b""
    for size, data in images:
        # An entry's width and height are bytes; 0 stands for 256.
        edge = 0 if size == 256 else size
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + directory + b"".join(data for _, data in images)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("images", nargs="+")
    args = parser.parse_args()
    images = []
    try:
        for name in args.images:
            with open(name, "rb") as f:
                data = f.read()
            images.append((png_size(data, name), data))
    except (OSError, ValueError) as error:
        print(f"make_icon: {error}", file=sys.stderr)
        return 1
    images.sort(key=lambda image: image[0])
    sizes = [size for size, _ in images]
    if len(set(sizes)) != len(sizes):
        print(f"make_icon: a size appears twice in {sizes}", file=sys.stderr)
        return 1
    with open(args.output, "wb") as f:
        f.write(pack(images))
    return 0


if __name__ == "__main__":
    sys.exit(main())
