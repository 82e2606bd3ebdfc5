#!/usr/bin/env python3
"""Checks that every operating-system call of the system and its framework is one the device has:
the device program's import table (read with objdump) is matched with the undefined symbols of
the system's own objects (read with nm), and each call found is looked up in the table of the
device's calls. The C and C++ runtimes and the Windows layer's desktop stand-ins import more;
those are not the system's calls and a device build has its own. A call the system makes
through the Windows layer (DeviceCreateFileW for CreateFileW, KernelIoControl, GetProcAddressW)
counts under the device's name.

    check-imports.py OBJDUMP NM TABLE PROGRAM PLATFORM_LIBRARY SYSTEM_OBJECT...
"""
import os
import re
import subprocess
import sys

IMPORT_PREFIX = re.compile(r"^(?:__imp_|_imp__)")      # the import's pointer, 64 or 32 bits
STDCALL_SUFFIX = re.compile(r"@\d+$")                    # a 32-bit stdcall's argument bytes
LAYER_PREFIX = "Device"                                  # the layer's name for a device call
UNDOCUMENTED = "none found"


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def symbol_name(symbol):
    """A symbol as nm prints it (demangled) to the function's plain name."""
    return STDCALL_SUFFIX.sub("", IMPORT_PREFIX.sub("", symbol).split("(")[0])


def read_table(path):
    """function: (64-bit name or None, documented)"""
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4 or not fields[3].strip() or fields[0] in table:
                sys.exit(f"check-imports: {path}:{number}: expected a new function, its library, "
                         f"its 64-bit name or -, and its documentation, separated by tabs")
            function, _, wide, documentation = fields
            table[function] = (None if wide == "-" else wide, not documentation.startswith(UNDOCUMENTED))
    return table


def read_imports(objdump, program):
    """The program's imported function names, and whether it is a 64-bit program."""
    text = run(objdump, "-p", program)
    wide = "file format pei-x86-64" in text
    names = set()
    in_imports = False
    for line in text.splitlines():
        if line.lstrip().startswith("DLL Name:"):
            in_imports = True
            continue
        entry = re.match(r"^\t[0-9a-f]+\t\s*\d+\s+(\S+)$", line)
        if in_imports and entry:
            names.add(entry.group(1))
    return names, wide


def undefined_symbols(nm, files):
    """(object, plain name) of every symbol the files use without defining it."""
    for line in run(nm, "-A", "-u", "-C", *files).splitlines():
        where, _, symbol = line.rpartition(" U ")
        if symbol:
            yield os.path.basename(where.strip().rstrip(":")), symbol_name(symbol.strip())


def layer_calls(nm, library):
    """The device calls the Windows layer supplies, by the name the system refers to them."""
    names = set()
    for line in run(nm, "-g", "-C", "--defined-only", library).splitlines():
        fields = line.split(maxsplit=2)
        if len(fields) == 3 and fields[1] == "T":
            names.add(symbol_name(fields[2]))
    return names


def device_name(name):
    if name.startswith(LAYER_PREFIX) and name[len(LAYER_PREFIX):][:1].isupper():
        return name[len(LAYER_PREFIX):]
    return name


def main():
    objdump, nm, table_path, program, platform = sys.argv[1:6]
    objects = [path for argument in sys.argv[6:] for path in argument.split(";") if path]
    table = read_table(table_path)
    imports, wide = read_imports(objdump, program)
    layer = layer_calls(nm, platform)
    known = {(row[0] if wide and row[0] else function): function for function, row in table.items()}

    calls = {}
    for where, name in undefined_symbols(nm, objects):
        if name in imports:
            calls.setdefault(known.get(name, name), set()).add(where)
        elif name in layer:
            calls.setdefault(device_name(name), set()).add(where)
    if not imports or not calls:
        sys.exit(f"check-imports: {program}: no imports or no calls of the system found; "
                 f"the tools' output was not understood")

    program_name = os.path.basename(program)
    width = "64-bit" if wide else "32-bit"
    outside = sorted(name for name in calls if name not in table)
    for name in outside:
        print(f"check-imports: {program_name} ({width}) calls {name} ({', '.join(sorted(calls[name]))}), "
              f"which is not among the device's calls in {os.path.basename(table_path)}")
    undocumented = sorted(name for name in calls if name in table and not table[name][1])
    print(f"check-imports: {program_name} ({width}): {len(calls)} calls of the system, "
          f"{len(calls) - len(outside)} of them the device's; without a documentation page: "
          f"{', '.join(undocumented) or 'none'}")
    return 1 if outside else 0


if __name__ == "__main__":
    sys.exit(main())
