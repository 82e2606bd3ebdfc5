#!/usr/bin/env python3
"""Runs one whole-road scenario through the emulator's msk-updater and the Windows build's under
Wine, on copies of the same device, and compares what they leave: the journals (events, order
and fields; times within TOLERANCE seconds), the installed trees (names, sizes, contents, the
read-only mark), the registry files and the exit statuses.

    compare-runners.py LINUX_BIN WINE_BIN WORK SCENARIO
"""
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")

# Times are compared from the update dialog's first status on: Wine loads the program's
# libraries before the dialog shows, which takes it up to STARTUP_TOLERANCE seconds longer than
# the emulator, and more on a busy machine. From there on the phases run on the timer on both;
# a tick of 500 ms apart still shows, while a busy machine's late tick does not fail the test.
TOLERANCE = 0.4
STARTUP_TOLERANCE = 2.0
TIMEOUT = "20"
FILE_COUNT_OFFSET = 16      # the header's file count, after the magic and the header's links


def package(linux_bin, device, folder="SDMMC"):
    target = os.path.join(device, "fs", folder)
    os.makedirs(target, exist_ok=True)
    path = os.path.join(target, "QAVApp.msk")
    subprocess.run([os.path.join(linux_bin, "msk"), "create", "-o", path,
                    os.path.join(EXAMPLES, "package")], check=True, stdout=subprocess.DEVNULL)
    return path


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset if offset >= 0 else os.path.getsize(path) + offset)
        f.write(data)


def with_registry(device, old, new):
    path = os.path.join(device, "registry.reg")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert old in text, old
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text.replace(old, new))


def success(b, d):
    package(b, d)


def no_card(b, d):
    shutil.rmtree(os.path.join(d, "fs", "SDMMC"))


def storage_card(b, d):
    with_registry(d, '"Folder"="SDMMC"', '"Folder"="Storage Card"')
    shutil.move(os.path.join(d, "fs", "SDMMC"), os.path.join(d, "fs", "Storage Card"))
    package(b, d, "Storage Card")


def wrong_magic(b, d):
    patch(package(b, d), 0, b"XXXX")


def damaged_block(b, d):
    path = package(b, d)
    patch(path, os.path.getsize(path) // 2, b"\xff\x00\xff\x00")


def count_mismatch(b, d):
    path = package(b, d)
    with open(path, "rb") as f:
        f.seek(FILE_COUNT_OFFSET)
        count = int.from_bytes(f.read(4), "little")
    patch(path, FILE_COUNT_OFFSET, (count + 1).to_bytes(4, "little"))


def read_only_old_file(b, d):
    package(b, d)
    os.chmod(os.path.join(d, "fs", "ResidentFlash2", "APP", "readme.txt"), 0o444)


def shellex_sub_key(b, d):
    package(b, d)
    path = os.path.join(d, "registry.reg")
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text + "\r\n[HKEY_CURRENT_USER\\OEM\\ShellEx\\Sub]\r\n\"Name\"=\"x\"\r\n")


def renamed(*paths):
    """A set-up whose package holds each entry path old of the pairs (old, new) as new."""
    def set_up(b, d):
        path = package(b, d)
        for old, new in paths:
            with open(path, "rb") as f:
                at = f.read().index(old.encode("utf-16-le") + b"\0\0")
            patch(path, at, new.encode("utf-16-le").ljust(len(old) * 2, b"\0"))
    return set_up


# name: (set-up, options)
SCENARIOS = {
    "success": (success, ["--window", "MUSIC_TEZ", "--window", "BT_TEZ", "--press", "ok"]),
    "companions-reversed": (success, ["--window", "BT_TEZ", "--window", "MUSIC_TEZ", "--press", "ok"]),
    "no-card": (no_card, ["--press", "ok", "--timeout", "3"]),
    "storage-card": (storage_card, ["--press", "ok"]),
    "wrong-magic": (wrong_magic, ["--press", "ok"]),
    "damaged-block": (damaged_block, ["--press", "ok"]),
    "count-mismatch": (count_mismatch, ["--press", "ok"]),
    "read-only-old-file": (read_only_old_file, ["--press", "ok"]),
    "shellex-sub-key": (shellex_sub_key, ["--press", "ok"]),
    "press-cancel": (success, ["--press", "cancel"]),
    # Names the desktop strips, or takes for a device, where the device's documentation is silent.
    "trailing-dot": (renamed(("APP\\readme.txt", "APP\\readme.")), ["--press", "ok"]),
    "trailing-space": (renamed(("APP\\readme.txt", "APP\\readme ")), ["--press", "ok"]),
    "folder-trailing-dot": (renamed(("APP\\bin\\", "APP\\bn.\\"), ("APP\\bin\\logo.bin", "APP\\bn.\\logo.bin")),
                            ["--press", "ok"]),
    "reserved-con": (renamed(("APP\\readme.txt", "APP\\CON")), ["--press", "ok"]),
    "reserved-nul-extension": (renamed(("APP\\readme.txt", "APP\\nul.txt")), ["--press", "ok"]),
    "reserved-com1": (renamed(("APP\\readme.txt", "APP\\COM1")), ["--press", "ok"]),
    "reserved-folder-aux": (renamed(("APP\\bin\\", "APP\\AUX\\"), ("APP\\bin\\logo.bin", "APP\\AUX\\logo.bin")),
                            ["--press", "ok"]),
}


def run(bin_folder, device, options):
    journal = os.path.join(device, "journal.jsonl")
    args = [os.path.join(bin_folder, "msk-updater"), "--device", device, "--journal", journal]
    if "--timeout" not in options:
        args += ["--timeout", TIMEOUT]
    # Headless: the dialogs are real windows, drawn nowhere.
    environment = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    result = subprocess.run(args + options, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            env=environment)
    with open(journal) as f:
        events = [json.loads(line) for line in f]
    os.remove(journal)
    return result, events


def tree(root):
    entries = {}
    for folder, names, files in os.walk(root):
        for name in names + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            key = os.path.relpath(path, root)
            if stat.S_ISDIR(info.st_mode):
                entries[key] = ("folder",)
            else:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                entries[key] = (info.st_size, digest, bool(info.st_mode & stat.S_IWUSR))
    return entries


def compare_journals(linux, wine, faults):
    """The largest difference of the events' times."""
    names = lambda events: [e["event"] for e in events]
    if names(linux) != names(wine):
        faults.append(f"events differ:\n  linux {names(linux)}\n  wine  {names(wine)}")
        return 0
    shown = lambda events: next((e["t"] for e in events if e["event"] == "status"), 0)
    if abs(shown(linux) - shown(wine)) > STARTUP_TOLERANCE:
        faults.append(f"the update dialog shown at {shown(linux)} s on linux, {shown(wine)} s on wine")
    # The deadline counts from the program's start on both.
    since = lambda event, events: event["t"] - (0 if event["event"] == "timeout" else shown(events))
    for a, b in zip(linux, wine):
        a = dict(a, t=since(a, linux))
        b = dict(b, t=since(b, wine))
        fields_a = {k: v for k, v in a.items() if k != "t"}
        fields_b = {k: v for k, v in b.items() if k != "t"}
        if fields_a != fields_b:
            faults.append(f"fields differ: linux {fields_a} wine {fields_b}")
        if abs(a["t"] - b["t"]) > TOLERANCE:
            faults.append(f"{a['event']} at {a['t']} s on linux, {b['t']} s on wine")
    return max((abs(since(a, linux) - since(b, wine)) for a, b in zip(linux, wine)), default=0)


def main():
    linux_bin, wine_bin, work, name = sys.argv[1:5]
    set_up, options = SCENARIOS[name]
    base = os.path.join(work, name)
    shutil.rmtree(base, ignore_errors=True)
    devices = {}
    for runner in ("linux", "wine"):
        devices[runner] = os.path.join(base, runner)
        shutil.copytree(os.path.join(EXAMPLES, "device"), devices[runner])
        set_up(linux_bin, devices[runner])

    linux_result, linux_events = run(linux_bin, devices["linux"], options)
    wine_result, wine_events = run(wine_bin, devices["wine"], options)

    faults = []
    if linux_result.returncode != wine_result.returncode:
        faults.append(f"exit status {linux_result.returncode} on linux, {wine_result.returncode} on wine:\n"
                      f"{wine_result.stderr}")
    if linux_result.stderr != wine_result.stderr:
        faults.append(f"standard error differs:\n  linux {linux_result.stderr!r}\n  wine  {wine_result.stderr!r}")
    largest = compare_journals(linux_events, wine_events, faults)
    linux_tree, wine_tree = tree(os.path.join(devices["linux"], "fs")), tree(os.path.join(devices["wine"], "fs"))
    if linux_tree != wine_tree:
        keys = sorted(set(linux_tree) | set(wine_tree))
        faults.append("trees differ: " + ", ".join(
            f"{k}: {linux_tree.get(k)} / {wine_tree.get(k)}" for k in keys if linux_tree.get(k) != wine_tree.get(k)))
    registries = [open(os.path.join(d, "registry.reg"), "rb").read() for d in devices.values()]
    if registries[0] != registries[1]:
        faults.append(f"registry files differ:\n{registries[0]!r}\n{registries[1]!r}")

    print(f"{name}: linux exit {linux_result.returncode}, wine exit {wine_result.returncode}, "
          f"{len(wine_events)} events, times at most {largest:.3f} s apart")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
