#!/usr/bin/env python3
"""Packs the payload reader's differential table: archives with the payload's layout as 7zz
(with every option that matters to a reader) and py7zr (other header encodings) write them,
each with what `7zz x` unpacks from it.

usage: make_differential_archives.py OUTPUT_DIR

OUTPUT_DIR receives, for every case, NAME.7z and the folder NAME/ that `7zz x` made from
it, and cases.txt with one line per case:
    NAME accept               the reader must give exactly the files in NAME/
    NAME refuse WORDS...      the reader must refuse it, naming its rule with WORDS
Every archive must pass `7zz t`; anything else fails the build. The contents are small and
fixed (the same bytes on every run), except where a size is the point of the case.
"""

import io
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

import py7zr
import py7zr.archiveinfo
import py7zr.properties as properties

SEVEN_ZIP = os.environ.get("SEVEN_ZIP", "7zz")
DLL = "Vesk2/Binaries/Win64/dxgi.dll"
PAK = "Vesk2/Content/Paks/pakchunk999999-Windows_999_P.pak"
FOLDERS = ["Vesk2", "Vesk2/Binaries", "Vesk2/Binaries/Win64", "Vesk2/Content",
           "Vesk2/Content/Paks"]
BCJ_LZMA2 = ["-m0=BCJ", "-m1=LZMA2:d=24"]


def machine_code(size, seed=1):
    """x86-like bytes dense in CALL (E8) and JMP (E9) with near targets, which the BCJ
    filter rewrites, between runs of other opcodes."""
    rng = random.Random(seed)
    out = bytearray(b"MZ")
    opcodes = [b"\x55", b"\x48\x89\xe5", b"\x48\x83\xec\x20", b"\x5d", b"\xc3", b"\x90"]
    while len(out) < size:
        pick = rng.random()
        if pick < 0.4:
            out += bytes([0xE8 if rng.random() < 0.7 else 0xE9])
            out += struct.pack("<i", rng.randint(-0x4000, 0x4000))
        elif pick < 0.8:
            out += rng.choice(opcodes)
        else:
            out += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 8)))
    return bytes(out[:size])


def content_package(size, seed=2):
    """Text, runs of zeros and incompressible stretches (which LZMA2 stores as they are)."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        pick = rng.random()
        if pick < 0.5:
            out += b"".join(b"asset %d;" % rng.randint(0, 9999) for _ in range(200))
        elif pick < 0.7:
            out += bytes(rng.randint(100, 5000))
        else:
            out += bytes(rng.getrandbits(8) for _ in range(rng.randint(500, 9000)))
    return bytes(out[:size])


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          **kwargs)


def pack_with_7zz(archive, entries, options, work):
    """7zz sorts what it packs by name, so the entries are packed under names that sort in
    their order and renamed afterwards ("rn" keeps the order, and the header's packing)."""
    source = os.path.join(work, "src")
    shutil.rmtree(source, ignore_errors=True)
    os.makedirs(source)
    add = [SEVEN_ZIP, "a", "-t7z", "-bd", "-bso0", "-bsp0", *options, archive]
    header = [o for o in options if o.startswith("-mhc")]
    rename = [SEVEN_ZIP, "rn", "-bd", "-bso0", "-bsp0", *header, archive]
    for number, (name, data) in enumerate(entries):
        alias = "e%03d" % number
        if data is None:
            os.mkdir(os.path.join(source, alias))
        else:
            with open(os.path.join(source, alias), "wb") as out:
                out.write(data)
        add.append(alias)
        rename += [alias, name]
    for command in (add, rename):
        result = run(command, cwd=source)
        if result.returncode != 0:
            sys.exit(f"{' '.join(command)}: {result.stderr.decode(errors='replace')}")


def write_header_streams_with_crc(self, file):
    """py7zr's encoded-header record, with the CRC of the packed header that py7zr computes
    but leaves out."""
    file.write(properties.Property.ENCODED_HEADER)
    self.packinfo.write(file)
    unpack = io.BytesIO()
    self.unpackinfo.write(unpack)
    record = unpack.getvalue()
    assert record.endswith(properties.Property.END)
    crc = struct.pack("<I", self.unpackinfo.folders[0].crc)
    file.write(record[:-1] + properties.Property.CRC + b"\x01" + crc + properties.Property.END)
    file.write(properties.Property.END)


def pack_with_py7zr(archive, entries, work, data_filters=None, header_filters=None,
                    header_crc=False):
    default_header = list(py7zr.archiveinfo.ENCODED_HEADER_DEFAULT)
    default_write = py7zr.archiveinfo.HeaderStreamsInfo.write
    if header_filters is not None:
        py7zr.archiveinfo.ENCODED_HEADER_DEFAULT[:] = header_filters
    if header_crc:
        py7zr.archiveinfo.HeaderStreamsInfo.write = write_header_streams_with_crc
    try:
        source = os.path.join(work, "src")
        shutil.rmtree(source, ignore_errors=True)
        os.makedirs(source)
        options = {} if data_filters is None else {"filters": data_filters}
        with py7zr.SevenZipFile(archive, "w", **options) as out:
            for number, (name, data) in enumerate(entries):
                path = os.path.join(source, "e%03d" % number)
                if data is None:
                    os.mkdir(path)
                else:
                    with open(path, "wb") as handle:
                        handle.write(data)
                out.write(path, name)
    finally:
        py7zr.archiveinfo.ENCODED_HEADER_DEFAULT[:] = default_header
        py7zr.archiveinfo.HeaderStreamsInfo.write = default_write


def add_archive_properties(archive):
    """Puts archive-property records (the format's kArchiveProperties) at the start of the
    plain header and renews the CRCs: one record with data, one padding record, the end."""
    with open(archive, "rb") as handle:
        data = bytearray(handle.read())
    offset, size = struct.unpack_from("<QQ", data, 12)
    header = bytes(data[32 + offset:32 + offset + size])
    assert header[0] == 0x01, "the header must be plain"
    header = header[:1] + b"\x02\x2a\x03abc\x19\x00\x00" + header[1:]
    data = data[:32 + offset] + header
    struct.pack_into("<QQI", data, 12, offset, len(header), zlib.crc32(header))
    struct.pack_into("<I", data, 8, zlib.crc32(bytes(data[12:32])))
    with open(archive, "wb") as handle:
        handle.write(data)


def layout(dll, pak, pak_first=False, folders=False, extra=()):
    files = [(DLL, dll), (PAK, pak)]
    if pak_first:
        files.reverse()
    return ([(f, None) for f in FOLDERS] if folders else []) + files + list(extra)


def cases():
    """(name, writer, arguments, expectation); the expectation is "accept" or the words of
    the rule the reader names when it refuses."""
    dll, pak = machine_code(40_000), content_package(70_000)
    dll64k, pak64k = machine_code(65_536, 3), content_package(3 * 65_536, 4)
    big_pak = content_package(300_000, 5)
    accept = "accept"
    z = "7zz"
    return [
        # Dictionary sizes: smaller than the data (matches reach back to its very end), or
        # larger, which 7zz declares as the data's size (py7zr below declares 16 MiB).
        ("lzma2-d16", z, (layout(dll, pak), ["-ms=off", "-m0=BCJ", "-m1=LZMA2:d=16"]), accept),
        ("lzma2-d16-solid", z, (layout(dll, pak), ["-ms=on", "-m0=BCJ", "-m1=LZMA2:d=16"]),
         accept),
        ("lzma2-d20-solid", z, (layout(dll, pak), ["-ms=on", "-m0=BCJ", "-m1=LZMA2:d=20"]),
         accept),
        ("lzma2-d24-as-shipped", z,
         (layout(dll, pak, folders=True), ["-ms=off", *BCJ_LZMA2, "-mhc=on"]), accept),
        ("lzma2-alone", z, (layout(dll, pak), ["-ms=off", "-m0=LZMA2"]), accept),
        # Solid and not, header packed or plain.
        ("solid-plain-header", z, (layout(dll, pak), ["-ms=on", *BCJ_LZMA2, "-mhc=off"]),
         accept),
        ("plain-header", z,
         (layout(dll, pak, folders=True), ["-ms=off", *BCJ_LZMA2, "-mhc=off"]), accept),
        # BCJ with LZMA and with stored data.
        ("bcj-lzma", z, (layout(dll, pak), ["-ms=off", "-m0=BCJ", "-m1=LZMA"]), accept),
        ("bcj-lzma-solid-pak-first", z,
         (layout(dll, pak, pak_first=True), ["-ms=on", "-m0=BCJ", "-m1=LZMA:d=16"]), accept),
        ("bcj-copy", z, (layout(dll, pak), ["-ms=off", "-m0=BCJ", "-m1=Copy"]), accept),
        ("bcj-copy-solid-pak-first", z,
         (layout(dll, pak, pak_first=True), ["-ms=on", "-m0=BCJ", "-m1=Copy"]), accept),
        # LZMA2 in several blocks (dictionary resets), as two threads pack it.
        ("blocks-64k", z,
         (layout(dll, big_pak), ["-ms=off", "-mmt=2", "-m0=BCJ", "-m1=LZMA2:d=24:c=64k"]),
         accept),
        ("blocks-128k-solid-pak-first", z,
         (layout(dll, big_pak, pak_first=True),
          ["-ms=on", "-mmt=2", "-m0=BCJ", "-m1=LZMA2:d=24:c=128k"]), accept),
        # Pak first, and sizes that are multiples of 64 KiB (solid with the pak first is
        # where libarchive 3.6.2 fails when it skips the pak).
        ("pak-first", z, (layout(dll, pak, pak_first=True, folders=True), ["-ms=off", *BCJ_LZMA2]),
         accept),
        ("sizes-64k-multiples", z, (layout(dll64k, pak64k), ["-ms=off", *BCJ_LZMA2]), accept),
        ("sizes-64k-multiples-solid-pak-first", z,
         (layout(dll64k, pak64k, pak_first=True), ["-ms=on", *BCJ_LZMA2]), accept),
        # Empty entries.
        ("empty-folder-besides", z,
         (layout(dll, pak, folders=True, extra=[("Vesk2/Docs", None)]), ["-ms=off", *BCJ_LZMA2]),
         accept),
        ("empty-dll", z, (layout(b"", pak), ["-ms=off", *BCJ_LZMA2]),
         "a payload file is empty: " + DLL),
        ("empty-file-besides", z,
         (layout(dll, pak, extra=[("Vesk2/readme.txt", b"")]), ["-ms=on", *BCJ_LZMA2]),
         "no payload file: Vesk2/readme.txt"),
        # Headers of other writers: py7zr packs its header with LZMA2 and gives no CRC; with
        # the CRC added; LZMA, which py7zr ends with an end marker; stored.
        ("py7zr-default", "py7zr", (layout(dll, pak, folders=True), {}), accept),
        ("py7zr-header-lzma2-with-crc", "py7zr", (layout(dll, pak), {"header_crc": True}),
         accept),
        ("py7zr-header-lzma-end-marker", "py7zr",
         (layout(dll, pak), {"header_filters": [{"id": properties.FILTER_LZMA}],
                             "data_filters": [{"id": properties.FILTER_X86},
                                              {"id": properties.FILTER_LZMA}]}), accept),
        ("py7zr-header-copy-pak-first", "py7zr",
         (layout(dll, pak, pak_first=True), {"header_filters": [{"id": properties.FILTER_COPY}]}),
         accept),
        ("archive-properties", "7zz+properties",
         (layout(dll, pak), ["-ms=off", *BCJ_LZMA2, "-mhc=off"]), accept),
    ]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    output = os.path.abspath(sys.argv[1])
    shutil.rmtree(output, ignore_errors=True)
    work = os.path.join(output, ".work")
    os.makedirs(work)
    lines = []
    for name, writer, arguments, expectation in cases():
        archive = os.path.join(output, name + ".7z")
        if writer == "py7zr":
            entries, options = arguments
            pack_with_py7zr(archive, entries, work, **options)
        else:
            pack_with_7zz(archive, *arguments, work)
            if writer == "7zz+properties":
                add_archive_properties(archive)
        for command in ([SEVEN_ZIP, "t", "-bd", archive],
                        [SEVEN_ZIP, "x", "-y", "-bd", "-o" + os.path.join(output, name), archive]):
            result = run(command)
            if result.returncode != 0:
                sys.exit(f"{name}: {' '.join(command)} fails: "
                         f"{result.stderr.decode(errors='replace')}")
        lines.append(f"{name} {'accept' if expectation == 'accept' else 'refuse ' + expectation}")
    shutil.rmtree(work)
    with open(os.path.join(output, "cases.txt"), "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
