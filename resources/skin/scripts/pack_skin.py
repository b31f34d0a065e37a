#!/usr/bin/env python3
"""Packs the skin package and checks the result.

  pack_skin.py --output <zip> <package-path>=<file> ...

Writes a zip archive whose entries are the given files under their package paths, in the
order given, every entry compressed with Deflate and none encrypted. Time stamps and
permissions are fixed so that the same sources always give the same bytes. The archive
is then read back and checked: it must hold exactly the listed paths, once each, each
with the bytes of its source file. The output appears only when the check passes.
"""

import argparse
import os
import sys
import zipfile

# Zip time stamps start in 1980; every entry gets this one.
FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def parse_entries(pairs):
    entries = []
    for pair in pairs:
        path, sep, source = pair.partition("=")
        if not sep or not path or not source:
            sys.exit(f"pack_skin: expected <package-path>=<file>, got '{pair}'")
        if path.startswith("/") or "\\" in path or ".." in path.split("/"):
            sys.exit(f"pack_skin: '{path}' is not a relative package path")
        entries.append((path, source))
    paths = [path for path, _ in entries]
    if len(set(paths)) != len(paths):
        sys.exit("pack_skin: a package path is listed twice")
    return entries


def write_zip(target, entries):
    with zipfile.ZipFile(target, "w") as archive:
        for path, source in entries:
            info = zipfile.ZipInfo(path, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            with open(source, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)


def check_zip(target, entries):
    problems = []
    with zipfile.ZipFile(target) as archive:
        infos = archive.infolist()
        names = [info.filename for info in infos]
        expected = [path for path, _ in entries]
        if sorted(names) != sorted(expected) or len(names) != len(set(names)):
            missing = sorted(set(expected) - set(names))
            extra = sorted(set(names) - set(expected))
            problems.append(f"file list differs: missing {missing}, unexpected {extra}")
        for info in infos:
            if info.compress_type != zipfile.ZIP_DEFLATED:
                problems.append(f"{info.filename}: not compressed with Deflate")
            if info.flag_bits & 0x1:
                problems.append(f"{info.filename}: encrypted")
        if archive.testzip() is not None:
            problems.append("an entry fails its CRC check")
        for path, source in entries:
            if path in names:
                with open(source, "rb") as f:
                    if archive.read(path) != f.read():
                        problems.append(f"{path}: content differs from {source}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("entries", nargs="+", metavar="PATH=FILE")
    args = parser.parse_args()

    entries = parse_entries(args.entries)
    partial = args.output + ".partial"
    try:
        write_zip(partial, entries)
        problems = check_zip(partial, entries)
    except OSError as error:
        problems = [str(error)]
    if problems:
        if os.path.exists(partial):
            os.remove(partial)
        for problem in problems:
            print(f"pack_skin: {problem}", file=sys.stderr)
        return 1
    os.replace(partial, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
