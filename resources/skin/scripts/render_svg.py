#!/usr/bin/env python3
"""Renders SVG images of the skin to PNG files, one per window scale.

  render_svg.py --rsvg <rsvg-convert> --output-dir <dir> --scales <s,s,...>
                <name.svg>=<width>x<height>=<file> ...

For a target without an SVG renderer the skin carries these renderings. Each image is
drawn at the size the window shows it at 100 %, times each scale in percent, rounded as
the kit scales sizes (half up), into <dir>/<name>@<scale>.png: the kit's rule for an
image's variant at a scale. The files appear only when rsvg-convert succeeded.
"""

import argparse
import os
import subprocess
import sys


def scaled(pixels, scale):
    return (pixels * scale + 50) // 100


def parse_entry(text):
    name, sep, rest = text.partition("=")
    size, sep2, source = rest.partition("=")
    width, x, height = size.partition("x")
    if not sep or not sep2 or not x or not name.endswith(".svg") or "/" in name:
        sys.exit(f"render_svg: expected <name.svg>=<width>x<height>=<file>, got '{text}'")
    try:
        w, h = int(width), int(height)
    except ValueError:
        sys.exit(f"render_svg: '{size}' is not a size in pixels")
    if w <= 0 or h <= 0:
        sys.exit(f"render_svg: '{size}' has no area")
    return name[:-4], w, h, source


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rsvg", required=True)
    parser.add_argument("--output-dir", required=True)
    parser.add_argument("--scales", required=True)
    parser.add_argument("entries", nargs="+")
    args = parser.parse_args()
    try:
        scales = [int(s) for s in args.scales.split(",")]
    except ValueError:
        sys.exit(f"render_svg: '{args.scales}' is not a list of percentages")
    os.makedirs(args.output_dir, exist_ok=True)
    for entry in args.entries:
        stem, width, height, source = parse_entry(entry)
        for scale in scales:
            target = os.path.join(args.output_dir, f"{stem}@{scale}.png")
            partial = target + ".tmp"
            result = subprocess.run(
                [args.rsvg, "--width", str(scaled(width, scale)), "--height",
                 str(scaled(height, scale)), "--format", "png", "--output", partial, source])
            if result.returncode != 0:
                if os.path.exists(partial):
                    os.remove(partial)
                sys.exit(f"render_svg: rsvg-convert failed on {source} at {scale} %")
            os.replace(partial, target)


if __name__ == "__main__":
    main()
