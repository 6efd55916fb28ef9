#!/usr/bin/env python3
"""Checks that Windows programs import only DLLs every Windows 7 or later
installation has: the system's own (KERNEL32, USER32, GDI32, SHELL32,
ADVAPI32, COMCTL32) and the C run time (msvcrt or the api-ms-win-crt sets),
so that they run without MinGW DLLs beside them.

Usage: check_imports.py OBJDUMP PROGRAM.exe ..."""
import re
import subprocess
import sys

ALLOWED = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "advapi32.dll",
           "comctl32.dll", "msvcrt.dll"}


def imports(objdump, program):
    out = subprocess.run([objdump, "-p", program], check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    return re.findall(r"DLL Name:\s*(\S+)", out)


def main():
    objdump, programs = sys.argv[1], sys.argv[2:]
    bad = False
    for program in programs:
        dlls = imports(objdump, program)
        if not dlls:
            print(f"{program}: no import table found")
            bad = True
        for dll in dlls:
            name = dll.lower()
            if name not in ALLOWED and not name.startswith("api-ms-win-crt-"):
                print(f"{program}: imports {dll}")
                bad = True
        print(f"{program}: {', '.join(dlls)}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
