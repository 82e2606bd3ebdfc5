#!/usr/bin/env python3
"""A run that fails inside Wine is told, with a non-zero exit status, never taken for a success:
the Windows programs missing, and a device program that cannot run.

    runner-failures.py WINE_BIN WORK CASE
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEVICE = os.path.join(HERE, "..", "..", "examples", "device")


def bin_copy(wine_bin, work, broken):
    """The Windows build's programs in a folder of their own, one of them broken, beside the
    build's own Wine prefix."""
    folder = os.path.join(work, "bin")
    os.makedirs(folder)
    for name in os.listdir(wine_bin):
        shutil.copy2(os.path.join(wine_bin, name), folder)
    broken(folder)
    build = os.path.dirname(os.path.abspath(wine_bin))
    for name in ("runner-prefix", "runner-prefix.lock"):
        os.symlink(os.path.join(build, name), os.path.join(work, name))
    return folder


def missing_program(folder):
    os.remove(os.path.join(folder, "msk-updater.exe"))


def program_not_runnable(folder):
    with open(os.path.join(folder, "msk-updater.exe"), "wb") as f:
        f.write(b"not a program")


# name: (how the build is broken, what standard error must say)
CASES = {
    "missing-program": (missing_program, "msk-updater.exe: missing; build it with make win32"),
    "program-not-runnable": (program_not_runnable, "the device program failed under Wine"),
}


def main():
    wine_bin, work, name = sys.argv[1:4]
    broken, expected = CASES[name]
    work = os.path.join(work, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    folder = bin_copy(wine_bin, work, broken)
    device = os.path.join(work, "device")
    shutil.copytree(DEVICE, device)
    result = subprocess.run([os.path.join(folder, "msk-updater"), "--device", device, "--press", "ok",
                             "--timeout", "20"], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    print(f"{name}: exit {result.returncode}: {result.stderr.strip()}")
    if result.returncode in (0, 1, 3, 4) or expected not in result.stderr:
        print(f"FAULT: expected exit status 2 and '{expected}'")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
