#!/usr/bin/env python3
"""Checks that Windows executables import KnownDLLs only, and carry a CodeView record.

Usage: check_imports.py --objdump OBJDUMP EXE...

The tool runs as administrator, often from a Downloads folder. For a DLL it imports,
Windows looks in the executable's own folder first, unless the DLL is one of the
KnownDLLs, which the system always maps from its own copies. So every import must be a
KnownDLL (or an API set, which the loader resolves itself); everything else is loaded at
run time from the system folder. Each executable must also carry a CodeView (RSDS) record,
the id under which crash reports find its debug file. Exits 1 and names each fault.
"""
import argparse
import re
import subprocess
import sys

# HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs of Windows 10 and 11,
# plus ntdll, which every process has before anything is imported.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll",
    "difxapi.dll", "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll",
    "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}


def headers(objdump, executable):
    return subprocess.run([objdump, "-p", executable], check=True, capture_output=True,
                          text=True).stdout


def imports(listing):
    return [name.lower() for name in re.findall(r"^\s*DLL Name:\s*(\S+)", listing, re.M)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("executables", nargs="+")
    args = parser.parse_args()
    failed = False
    for executable in args.executables:
        listing = headers(args.objdump, executable)
        names = imports(listing)
        if not re.search(r"\(format RSDS signature [0-9a-f]{32} age", listing):
            print(f"{executable}: no CodeView (RSDS) record: link it with a build id",
                  file=sys.stderr)
            failed = True
        if not names:
            print(f"{executable}: no import table found", file=sys.stderr)
            failed = True
        for name in names:
            if name not in KNOWN_DLLS and not name.startswith(("api-ms-win-", "ext-ms-win-")):
                print(f"{executable}: imports {name}, which is no KnownDLL: Windows would "
                      "look for it beside the executable first", file=sys.stderr)
                failed = True
        print(f"{executable}: {', '.join(names)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
