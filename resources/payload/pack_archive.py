#!/usr/bin/env python3
"""Packs the payload archive with 7zz and checks that it has exactly the expected shape.

usage: pack_archive.py SOURCE_DIR OUTPUT      pack SOURCE_DIR/Vesk2 into OUTPUT, then check
       pack_archive.py --check ARCHIVE         only check an archive packed earlier

The archive is non-solid (one block per file), LZMA2 with a 2^24 dictionary after the
BCJ x86 filter, with an encoded header, and holds the five folder entries and the two
payload files below - nothing else. Any difference fails the build.
"""

import os
import subprocess
import sys

FOLDERS = [
    "Vesk2",
    "Vesk2/Binaries",
    "Vesk2/Binaries/Win64",
    "Vesk2/Content",
    "Vesk2/Content/Paks",
]
FILES = [
    "Vesk2/Binaries/Win64/dxgi.dll",
    "Vesk2/Content/Paks/pakchunk999999-Windows_999_P.pak",
]
METHOD = "BCJ LZMA2:24"
SEVEN_ZIP = os.environ.get("SEVEN_ZIP", "7zz")

# 7z signature header: 6 bytes signature, 2 version, 4 CRC, then the next header's offset
# (8 bytes, from the end of this 32-byte header) and size. The next header starts with
# property id 0x17 (kEncodedHeader) when it is packed, 0x01 (kHeader) when it is plain.
SIGNATURE = b"7z\xbc\xaf\x27\x1c"
ENCODED_HEADER = 0x17


def fail(message):
    sys.exit(f"payload archive: {message}")


def pack(source, output):
    if not os.path.isdir(os.path.join(source, "Vesk2")):
        fail(f"{source} holds no Vesk2 folder")
    temporary = output + ".tmp"
    if os.path.exists(temporary):
        os.remove(temporary)
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    # -mx=1 keeps packing quick; the chunk size c=16m lets two threads share a large file.
    # Times of creation and access are left out so that equal inputs give equal archives.
    command = [
        SEVEN_ZIP, "a", "-t7z", "-bd", "-bso0", "-bsp0", "-mx=1", "-mmt=2",
        "-m0=BCJ", "-m1=LZMA2:d=24:c=16m", "-ms=off", "-mhc=on", "-mtc=off", "-mta=off",
        os.path.abspath(temporary), "Vesk2",
    ]
    subprocess.run(command, cwd=source, check=True)
    check(temporary)
    os.replace(temporary, output)


def listing(archive):
    result = subprocess.run(
        [SEVEN_ZIP, "l", "-slt", "-sccUTF-8", archive],
        check=True, capture_output=True, text=True, encoding="utf-8")
    blocks, current = [], {}
    for line in result.stdout.splitlines():
        if not line.strip():
            if current:
                blocks.append(current)
            current = {}
        elif " = " in line:
            key, value = line.split(" = ", 1)
            current[key] = value
        elif line.endswith(" ="):
            current[line[:-2]] = ""
    if current:
        blocks.append(current)
    archive_info = next((b for b in blocks if "Type" in b), None)
    entries = [b for b in blocks if "Path" in b and "Type" not in b]
    return archive_info, entries


def check(archive):
    with open(archive, "rb") as handle:
        start = handle.read(32)
        if len(start) != 32 or start[:6] != SIGNATURE:
            fail(f"{archive} is not a 7z archive")
        next_offset = int.from_bytes(start[12:20], "little")
        handle.seek(32 + next_offset)
        if handle.read(1) != bytes([ENCODED_HEADER]):
            fail("the header is not encoded")

    info, entries = listing(archive)
    if info is None or info.get("Type") != "7z":
        fail("7zz does not list it as a 7z archive")
    if info.get("Solid") != "-":
        fail("the archive is solid")
    folders = sorted(e["Path"] for e in entries if e.get("Attributes", "").startswith("D"))
    files = [e for e in entries if not e.get("Attributes", "").startswith("D")]
    if folders != sorted(FOLDERS):
        fail(f"folder entries {folders}, expected {FOLDERS}")
    if sorted(e["Path"] for e in files) != sorted(FILES):
        fail(f"file entries {[e['Path'] for e in files]}, expected {FILES}")
    blocks = set()
    for entry in files:
        if entry.get("Method") != METHOD:
            fail(f"{entry['Path']} is packed with {entry.get('Method')}, expected {METHOD}")
        if int(entry.get("Size", "0")) <= 0:
            fail(f"{entry['Path']} is empty")
        blocks.add(entry.get("Block"))
    if len(blocks) != len(FILES):
        fail("the payload files share a block")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        check(sys.argv[2])
    elif len(sys.argv) == 3:
        pack(sys.argv[1], sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
