#!/usr/bin/env python3
"""make dist's script on the builds: the archives' names and contents, the same bytes from a
second run, and the builds it refuses to pack.

    check-dist.py DIST_SCRIPT HOST_BUILD WIN32_BUILD VERSION CXX WORK

VERSION is the project's; CXX the Windows cross compiler, for a program that needs a DLL beside it.
"""
import calendar
import os
import platform
import shutil
import subprocess
import sys
import tarfile
import zipfile

DIST, HOST_BUILD, WIN32_BUILD, VERSION, CXX, WORK = sys.argv[1:7]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(DIST)))
WINDOWS = f"msk-{VERSION}-windows-x86_64"
LINUX = f"msk-{VERSION}-linux-{platform.machine()}"
WINDOWS_FILES = ["README.md", "coredll.dll", "msk-updater.exe", "msk.exe"]
LINUX_FILES = [
    "bin/msk", "bin/msk-updater",
    "share/bash-completion/completions/msk", "share/bash-completion/completions/msk-updater",
    "share/doc/msk/README.md",
    "share/man/man1/msk-updater.1.gz", "share/man/man1/msk.1.gz",
    "share/zsh/vendor-completions/_msk",
]
PROGRAMS = {"bin/msk", "bin/msk-updater"}
# A time for SOURCE_DATE_EPOCH, at an odd second, which a DOS time cannot hold.
GIVEN_TIME = 1700000001

faults = []


def fault(what):
    faults.append(what)
    print("FAULT: " + what)


def dist(win32_build, out, source_date_epoch=None):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    if source_date_epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(source_date_epoch)
    return subprocess.run([DIST, HOST_BUILD, win32_build, out], env=env, capture_output=True, text=True,
                          timeout=100)


def folders_of(files):
    """Every folder above the files, as the archives name them: with a trailing slash."""
    folders = set()
    for path in files:
        while "/" in path:
            path = path.rsplit("/", 1)[0]
            folders.add(path + "/")
    return folders


def commit_time():
    return int(subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], check=True,
                              capture_output=True, text=True).stdout)


def check_zip(path, epoch):
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        files = [f"{WINDOWS}/{name}" for name in WINDOWS_FILES]
        expected = sorted(files + [f"{WINDOWS}/"])
        if names != expected:
            fault(f"zip: entries {names}, expected {expected} in that order")
            return
        damaged = archive.testzip()
        if damaged is not None:
            fault(f"zip: {damaged} is damaged")
        # A DOS time counts in steps of 2 s, an odd second rounded up.
        for info in archive.infolist():
            if abs(calendar.timegm(info.date_time + (0, 0, 0)) - epoch) > 1:
                fault(f"zip: {info.filename} has the time {info.date_time}, not {epoch}")
            if info.extra:
                fault(f"zip: {info.filename} carries extra fields (owners or times)")
        for name in WINDOWS_FILES:
            built_path = os.path.join(ROOT if name == "README.md" else os.path.join(WIN32_BUILD, "bin"), name)
            with open(built_path, "rb") as built:
                if archive.read(f"{WINDOWS}/{name}") != built.read():
                    fault(f"zip: {name} is not the built one")


def check_tar(path, epoch):
    with tarfile.open(path, "r:gz") as archive:
        members = archive.getmembers()
        names = [member.name + ("/" if member.isdir() else "") for member in members]
        files = [f"{LINUX}/{name}" for name in LINUX_FILES]
        # A folder, then what it holds, each folder's names sorted.
        expected = sorted(files + list(folders_of(files)), key=lambda name: name.rstrip("/").split("/"))
        if names != expected:
            fault(f"tar: entries {names}, expected {expected} in that order")
            return
        for member in members:
            mode = 0o755 if member.isdir() or member.name[len(LINUX) + 1:] in PROGRAMS else 0o644
            if (member.uid, member.gid, member.uname, member.gname) != (0, 0, "", ""):
                fault(f"tar: {member.name} has an owner: {member.uid}/{member.gid} {member.uname}/{member.gname}")
            if member.mtime != epoch:
                fault(f"tar: {member.name} has the time {member.mtime}, not {epoch}")
            if member.mode != mode:
                fault(f"tar: {member.name} has the mode {member.mode:o}, expected {mode:o}")
        unpacked = os.path.join(WORK, "unpacked")
        shutil.rmtree(unpacked, ignore_errors=True)
        archive.extractall(unpacked)
    version = subprocess.run([os.path.join(unpacked, LINUX, "bin/msk"), "--version"], capture_output=True,
                             text=True, timeout=10)
    if version.stdout != f"msk {VERSION}\n":
        fault(f"tar: bin/msk --version says {version.stdout!r} ({version.stderr.strip()})")


def check_archives():
    """Two runs: the names, the contents at the commit's time, and the same bytes; and a run at
    SOURCE_DATE_EPOCH's time."""
    archives = []
    for run, source_date_epoch in (("first", None), ("second", None), ("given-time", GIVEN_TIME)):
        out = os.path.join(WORK, run)
        done = dist(WIN32_BUILD, out, source_date_epoch)
        if done.returncode != 0:
            fault(f"dist: exit status {done.returncode}: {done.stderr.strip()}")
            return
        names = sorted(os.listdir(out))
        expected = sorted([WINDOWS + ".zip", LINUX + ".tar.gz"])
        if names != expected:
            fault(f"dist wrote {names}, expected {expected}")
            return
        if done.stdout != "".join(f"dist: {os.path.join(out, name)}\n" for name in [WINDOWS + ".zip", LINUX + ".tar.gz"]):
            fault(f"dist's output: {done.stdout!r}")
        archives.append({name: open(os.path.join(out, name), "rb").read() for name in names})
    for run, epoch in (("first", commit_time()), ("given-time", GIVEN_TIME)):
        check_zip(os.path.join(WORK, run, WINDOWS + ".zip"), epoch)
        check_tar(os.path.join(WORK, run, LINUX + ".tar.gz"), epoch)
    for name in archives[0]:
        if archives[0][name] != archives[1][name]:
            fault(f"{name}: a second run gave other bytes")


def build_needing_a_dll(bin_folder):
    """msk.exe as a program linked without -static: it needs the C++ runtime's DLL."""
    source = os.path.join(WORK, "hello.cpp")
    with open(source, "w") as f:
        f.write("#include <iostream>\nint main() { std::cout << \"hello\\n\"; }\n")
    subprocess.run([CXX, "-o", os.path.join(bin_folder, "msk.exe"), source], check=True, timeout=60)


def missing_coredll(bin_folder):
    os.remove(os.path.join(bin_folder, "coredll.dll"))


# What is done to a copy of the Windows build, and what the refusal must say.
REFUSALS = [
    (build_needing_a_dll, ["bin/msk.exe imports ", "libstdc++-6.dll", "which Windows does not have"]),
    (missing_coredll, ["bin/coredll.dll is missing (make win32)"]),
]


def check_refusals():
    for change, messages in REFUSALS:
        build = os.path.join(WORK, "win32-" + change.__name__)
        shutil.rmtree(build, ignore_errors=True)
        os.makedirs(os.path.join(build, "bin"))
        for name in WINDOWS_FILES[1:]:
            shutil.copy(os.path.join(WIN32_BUILD, "bin", name), os.path.join(build, "bin"))
        change(os.path.join(build, "bin"))
        out = os.path.join(WORK, "refused")
        shutil.rmtree(out, ignore_errors=True)
        done = dist(build, out)
        if done.returncode != 1 or not all(message in done.stderr for message in messages):
            fault(f"{change.__name__}: exit status {done.returncode}, {done.stderr.strip()!r}; expected 1 "
                  f"and {messages}")
        if os.path.exists(out) and os.listdir(out):
            fault(f"{change.__name__}: refused, yet wrote {os.listdir(out)}")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    check_archives()
    check_refusals()
    print(f"check-dist: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
