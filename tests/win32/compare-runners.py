#!/usr/bin/env python3
"""Runs one whole-road scenario through the emulator's msk-updater and the Windows build's under
Wine, on copies of the same device, and compares what they leave: the journals (events, order
and fields; times as they are, less than a tick of the update dialog's timer apart), the
installed trees (names, sizes, contents, the read-only mark), the registry files, standard error
and the exit statuses. A few checks go beyond one such pair (CHECKS): runs at once, a runner
killed, the journal on standard output. A check whose only faults are times a tick apart is run
once more, and the second run decides: a loaded machine can hold one runner back for a moment
(a write-back's flush, a Wine server without a core), a runner that keeps other times cannot
pass twice.

    compare-runners.py LINUX_BIN WINE_BIN WORK SCENARIO|CHECK
"""
import hashlib
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")

# Both journals count from the device program's start, so their times are compared as they are:
# the phases run on the update dialog's timer on both, and a tick of it apart fails the test.
TICK = 0.5
TIME_FAULT = "time: "
TIMEOUT = "20"
PACKAGE_TIME = "1700000000"
FILE_COUNT_OFFSET = 16      # the header's file count, after the magic and the header's links


def package(linux_bin, device, folder="SDMMC", tree=os.path.join(EXAMPLES, "package")):
    target = os.path.join(device, "fs", folder)
    os.makedirs(target, exist_ok=True)
    path = os.path.join(target, "QAVApp.msk")
    # Times no later than a fixed moment, so that both devices get the same package.
    subprocess.run([os.path.join(linux_bin, "msk"), "create", "-o", path, tree], check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, SOURCE_DATE_EPOCH=PACKAGE_TIME))
    return path


def package_with(linux_bin, device, files):
    """A package of the example tree and the files {path below the tree: bytes}."""
    tree = os.path.join(device, "tree")
    shutil.copytree(os.path.join(EXAMPLES, "package"), tree)
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)
    path = package(linux_bin, device, tree=tree)
    shutil.rmtree(tree)
    return path


def device_file(device, name, data, mode=0o644):
    path = os.path.join(device, "fs", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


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


def empty_sd_folder(b, d):
    """The card folder is the root, the package looked for as \\\\QAVApp.msk: a network path, which
    the device does not have, so a package at the root is never found."""
    with_registry(d, '"Folder"="SDMMC"', '"Folder"=""')
    shutil.copy(package(b, d), os.path.join(d, "fs", "QAVApp.msk"))


def read_only_old_file(b, d):
    package(b, d)
    os.chmod(os.path.join(d, "fs", "ResidentFlash2", "APP", "readme.txt"), 0o444)


def read_only_in_the_way(b, d):
    """As root too, a read-only file where an entry goes outside APP fails the update."""
    package_with(b, d, {"Data/notes.txt": b"the package's notes\n"})
    device_file(d, "ResidentFlash2/Data/notes.txt", b"old\n", 0o444)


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
    "empty-sd-folder": (empty_sd_folder, ["--press", "ok", "--timeout", "3"]),
    "wrong-magic": (wrong_magic, ["--press", "ok"]),
    "damaged-block": (damaged_block, ["--press", "ok"]),
    "count-mismatch": (count_mismatch, ["--press", "ok"]),
    "read-only-old-file": (read_only_old_file, ["--press", "ok"]),
    "read-only-in-the-way": (read_only_in_the_way, ["--press", "ok"]),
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


def updater(bin_folder, device, options, journal):
    args = [os.path.join(bin_folder, "msk-updater"), "--device", device, "--journal", journal]
    if "--timeout" not in options:
        args += ["--timeout", TIMEOUT]
    return args + options


# Headless: the dialogs are real windows, drawn nowhere.
HEADLESS = {k: v for k, v in os.environ.items() if k != "DISPLAY"}


def run(bin_folder, device, options, env=HEADLESS):
    journal = os.path.join(device, "journal.jsonl")
    result = subprocess.run(updater(bin_folder, device, options, journal), stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, env=env)
    # A runner that ended before its journal was opened has no events: its exit status and
    # standard error then tell why.
    events = []
    if os.path.exists(journal):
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
    for a, b in zip(linux, wine):
        fields_a = {k: v for k, v in a.items() if k != "t"}
        fields_b = {k: v for k, v in b.items() if k != "t"}
        if fields_a != fields_b:
            faults.append(f"fields differ: linux {fields_a} wine {fields_b}")
        if abs(a["t"] - b["t"]) >= TICK:
            faults.append(f"{TIME_FAULT}{a['event']} at {a['t']} s on linux, {b['t']} s on wine")
    return max((abs(a["t"] - b["t"]) for a, b in zip(linux, wine)), default=0)


def devices_for(name, base, linux_bin):
    set_up, _ = SCENARIOS[name]
    devices = {}
    for runner in ("linux", "wine"):
        devices[runner] = os.path.join(base, runner)
        shutil.copytree(os.path.join(EXAMPLES, "device"), devices[runner])
        set_up(linux_bin, devices[runner])
    return devices


def compare(name, devices, results):
    """The faults of one pair of runs, after a line that sums them up."""
    (linux_result, linux_events), (wine_result, wine_events) = results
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
    return faults


def scenario(linux_bin, wine_bin, base, name):
    devices = devices_for(name, base, linux_bin)
    options = SCENARIOS[name][1]
    results = [run(linux_bin, devices["linux"], options), run(wine_bin, devices["wine"], options)]
    return compare(name, devices, results)


def four_at_once(linux_bin, wine_bin, base):
    """Four Windows runs started together, each on a device of its own, each as one alone."""
    runs = [os.path.join(base, str(n)) for n in range(4)]
    devices = [devices_for("success", run_base, linux_bin) for run_base in runs]
    options = SCENARIOS["success"][1]
    wine_results = [None] * len(runs)

    def run_wine(n):
        wine_results[n] = run(wine_bin, devices[n]["wine"], options)

    threads = [threading.Thread(target=run_wine, args=(n,)) for n in range(len(runs))]
    for thread in threads:
        thread.start()
    linux_results = [run(linux_bin, device["linux"], options) for device in devices]
    for thread in threads:
        thread.join()
    faults = []
    for n in range(len(runs)):
        faults += compare(f"four-at-once #{n + 1}", devices[n], [linux_results[n], wine_results[n]])
    return faults


def windows_processes(prefix):
    """The processes whose Wine prefix is prefix: the Windows programs and their server."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        if b"WINEPREFIX=" + prefix.encode() in environment:
            found.append(f"{pid} {command}")
    return found


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


def killed(linux_bin, wine_bin, base):
    """A Windows runner killed with SIGKILL while it waits for the card leaves no Windows program
    running under its prefix, no prefix, and the device free: a package copied to the card later
    is installed by nobody."""
    device = devices_for("no-card", base, linux_bin)["wine"]
    journal = os.path.join(device, "journal.jsonl")
    runner = subprocess.Popen(updater(wine_bin, device, ["--press", "ok", "--timeout", "60"], journal),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env=HEADLESS)
    prefix = os.path.join(os.path.dirname(os.path.abspath(wine_bin)), "runner-runs", str(runner.pid))
    faults = []
    if not wait_for(lambda: os.path.exists(journal) and '"status"' in open(journal).read(), 40):
        faults.append("the device program did not show the update dialog")
    running = windows_processes(prefix)
    os.kill(runner.pid, signal.SIGKILL)
    runner.wait()
    if not running:
        faults.append(f"no Windows program was seen under {prefix} before the kill")
    # The guard stops every program of the prefix and then removes it, with a wineserver -k and
    # -w and an rm of the prefix's own, which count here while they run: the programs are gone
    # for a moment before the rm starts. Its -k sends SIGKILL only 10.5 s after its SIGINT, so a
    # program slow to stop may take that long.
    wait_for(lambda: not os.path.exists(prefix) and not windows_processes(prefix), 20)
    if os.path.exists(prefix):
        faults.append(f"the run's prefix {prefix} is left")
    left = windows_processes(prefix)
    if left:
        faults.append("left running: " + "; ".join(left))
    package(linux_bin, device)
    time.sleep(1.5)
    if os.path.exists(os.path.join(device, "fs", "ResidentFlash2", "APP", "config", "FactoryConfig.xml")):
        faults.append("the package copied after the kill was installed")
    after = subprocess.run(updater(linux_bin, device, ["--press", "ok"], os.path.join(device, "after.jsonl")),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if after.returncode != 0:
        faults.append(f"the emulator on the same device afterwards: exit {after.returncode}: {after.stderr}")
    print(f"killed: {len(running)} processes under the prefix before the kill, "
          f"{len(left)} after; emulator afterwards exit {after.returncode}")
    return faults


def journal_on_standard_output(linux_bin, wine_bin, base):
    """--journal /dev/stdout piped into a JSON parser: every line is a JSON object, the same
    events on both runners."""
    devices = devices_for("success", base, linux_bin)
    options = SCENARIOS["success"][1]
    faults = []
    names = {}
    for runner, bin_folder in (("linux", linux_bin), ("wine", wine_bin)):
        result = subprocess.run(updater(bin_folder, devices[runner], options, "/dev/stdout"),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, env=HEADLESS)
        events = []
        for line in result.stdout.splitlines():
            try:
                events.append(json.loads(line)["event"])
            except (ValueError, KeyError, TypeError):
                faults.append(f"{runner}: not a journal line on standard output: {line!r}")
        names[runner] = events
        if result.returncode != 0:
            faults.append(f"{runner}: exit {result.returncode}: {result.stderr}")
    if names["linux"] != names["wine"]:
        faults.append(f"events differ:\n  linux {names['linux']}\n  wine  {names['wine']}")
    print(f"journal-on-standard-output: {len(names['linux'])} and {len(names['wine'])} JSON lines")
    return faults


def journal_reader_gone(linux_bin, wine_bin, base):
    """The journal's reader goes away after the first line: both runners stop at the next event
    alike (a second later, as the phases go)."""
    devices = devices_for("success", base, linux_bin)
    options = ["--press", "ok"]
    faults = []
    ends = {}
    for runner, bin_folder in (("linux", linux_bin), ("wine", wine_bin)):
        command = " ".join(f"'{arg}'" for arg in updater(bin_folder, devices[runner], options, "/dev/stdout"))
        result = subprocess.run(["/bin/bash", "-c", f"set -o pipefail; {command} | head -n 1"],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, env=HEADLESS)
        messages = [line for line in result.stderr.splitlines() if line.startswith("msk-updater: ")]
        ends[runner] = (result.returncode, messages)
    if ends["linux"] != ends["wine"]:
        faults.append(f"the runs end differently:\n  linux {ends['linux']}\n  wine  {ends['wine']}")
    if ends["linux"][0] != 141:
        faults.append(f"exit {ends['linux'][0]}, not SIGPIPE's 141")
    print(f"journal-reader-gone: exits {ends['linux'][0]} and {ends['wine'][0]}: {ends['wine'][1]}")
    return faults


def wine_as(base, script):
    """The environment of a Windows run whose Wine is the shell script given, in front of Wine's
    own (REAL), as the runner finds wine64 on the PATH first."""
    folder = os.path.join(base, "wine-as")
    os.makedirs(folder)
    real = shutil.which("wine64") or "/usr/lib/wine/wine64"
    with open(os.path.join(folder, "wine64"), "w") as f:
        f.write("#!/bin/sh\n" + script.replace("REAL", real).replace("MARKS", folder))
    os.chmod(os.path.join(folder, "wine64"), 0o755)
    os.symlink(os.path.join(os.path.dirname(os.path.realpath(real)), "wineserver"), os.path.join(folder, "wineserver"))
    return dict(HEADLESS, PATH=folder + os.pathsep + os.environ.get("PATH", ""))


def start_fails_once(linux_bin, wine_bin, base):
    """Wine fails to start each Windows program the first time, as it now and then does (the
    address of the new process's shared user data taken already): the run is as any other."""
    env = wine_as(base, 'mark="MARKS/$(echo "$*" | md5sum | cut -c1-32)"\n'
                        '[ -e "$mark" ] || { : > "$mark"; exit 1; }\n'
                        'exec REAL "$@"\n')
    devices = devices_for("success", base, linux_bin)
    options = SCENARIOS["success"][1]
    return compare("start-fails-once", devices,
                   [run(linux_bin, devices["linux"], options), run(wine_bin, devices["wine"], options, env)])


# How an export of the device's keys fails: the shell script's lines before Wine runs what it was given.
EXPORT_FAILURES = {
    # Wine could not run regedit.
    "not-run": '[ "$1" = regedit ] && [ "$2" = /E ] && exit 1\n',
    # regedit ran, but its file came out empty, as on a full disk.
    "empty": r'[ "$1" = regedit ] && [ "$2" = /E ] && { : > "$(printf %s "${3#Z:}" | tr \\\\ /)"; exit 0; }' + "\n",
}


def export_fails(linux_bin, wine_bin, base):
    """Wine's export of the registry after the run fails: the device registry is kept as it was,
    never read as deleted, and the run says so as a fault of the host (exit status 5)."""
    faults = []
    for name, failure in EXPORT_FAILURES.items():
        env = wine_as(os.path.join(base, name), failure + 'exec REAL "$@"\n')
        device = devices_for("success", os.path.join(base, name), linux_bin)["wine"]
        with open(os.path.join(device, "registry.reg"), "rb") as f:
            before = f.read()
        result, events = run(wine_bin, device, SCENARIOS["success"][1], env)
        with open(os.path.join(device, "registry.reg"), "rb") as f:
            after = f.read()
        if result.returncode != 5:
            faults.append(f"{name}: exit status {result.returncode}, not 5: {result.stderr}")
        for key in ("HKEY_CURRENT_USER\\OEM\\ShellEx", "HKEY_CURRENT_USER\\OEM\\Backlight"):
            if f"msk-updater: host fault: cannot read {key} back from Wine" not in result.stderr:
                faults.append(f"{name}: no host fault for {key}: {result.stderr}")
        if after != before:
            faults.append(f"{name}: the device registry changed:\n{before!r}\n{after!r}")
        print(f"export-fails {name}: wine exit {result.returncode}, {len(events)} events")
    return faults


def first_run(linux_bin, wine_bin, base):
    """The first Windows run, alone, with time to make the runner's base prefix: the others
    then start at once."""
    device = devices_for("success", base, linux_bin)["wine"]
    result, events = run(wine_bin, device, ["--press", "ok", "--timeout", "280"])
    print(f"first-run: wine exit {result.returncode}, {len(events)} events")
    return [] if result.returncode == 0 else [f"exit {result.returncode}: {result.stderr}"]


# name: check(linux_bin, wine_bin, work) -> faults
CHECKS = {
    "first-run": first_run,
    "four-at-once": four_at_once,
    "killed": killed,
    "journal-on-standard-output": journal_on_standard_output,
    "journal-reader-gone": journal_reader_gone,
    "start-fails-once": start_fails_once,
    "export-fails": export_fails,
}


def run_check(linux_bin, wine_bin, base, name):
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(base)
    return CHECKS[name](linux_bin, wine_bin, base) if name in CHECKS else scenario(linux_bin, wine_bin, base, name)


def main():
    linux_bin, wine_bin, work, name = sys.argv[1:5]
    base = os.path.join(work, name)
    faults = run_check(linux_bin, wine_bin, base, name)
    if faults and all(fault.startswith(TIME_FAULT) for fault in faults):
        for fault in faults:
            print("times only, run again:", fault)
        faults = run_check(linux_bin, wine_bin, base, name)
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
