#!/usr/bin/env python3
"""msk on Linux against msk.exe under Wine, on the same trees and packages.

    compare-msk.py HOST_MSK WIN_MSK WINE64 PREFIX WORK CASE [CORPUS]

CASE is one of:
  create    each tree packed by both: the same bytes at --level 0 (stored blocks, which both
            encoders write alike), the same entries at the default level (msk diff: records and
            contents; msk.exe's blocks are zlib's, Linux's libdeflate's)
  inspect   list --json and test on every package, damaged ones included: the same standard
            output, standard error and exit status
  extract   extract on every package into an empty folder: the same output and exit status, and
            the same tree (names and contents; under Wine times set on a file before its contents
            are written are lost, tests/win32/WineDifferences.h)
CORPUS, when given and present, is a folder of packages (the fuzz corpus) of which a fixed sample
is added to the packages.
"""
import hashlib
import os
import shutil
import subprocess
import sys

HOST_MSK, WIN_MSK, WINE64, PREFIX, WORK, CASE = sys.argv[1:7]
os.makedirs(WORK, exist_ok=True)
CORPUS = sys.argv[7] if len(sys.argv) > 7 else ""
CORPUS_SAMPLE = 30
EXTRACT_CORPUS_SAMPLE = 10       # each is one run of each program
WINE_ENV = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
WINE_ENV.pop("DISPLAY", None)
WINE_ENV.pop("WAYLAND_DISPLAY", None)

# A file's attributes as the two hosts keep them: the emulator's extended attribute, and Wine's
# (Samba's) DOS attribute; read-only is the lack of write permission on both. Wine takes hidden
# and system from its attribute and always reports archive on a file and never on a folder, so
# only such files and folders can be set alike: a file without archive cannot.
HIDDEN, SYSTEM, ARCHIVE, READONLY = 0x2, 0x4, 0x20, 0x1
# 2024-05-01T12:00:00.5Z and a later time, in ns since 1970: set alike for both hosts.
TIME_NS = 1714564800_500000000
STEP_NS = 86400_123456700

faults = []


def run_host(args, cwd):
    done = subprocess.run([HOST_MSK] + args, cwd=cwd, capture_output=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def run_wine(args, cwd):
    done = subprocess.run([WINE64, WIN_MSK] + args, cwd=cwd, env=WINE_ENV, capture_output=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def fault(what):
    faults.append(what)
    print("FAULT: " + what)


def first_difference(linux, windows):
    if isinstance(linux, int):
        return linux, windows
    for one, other in zip(linux.splitlines() + [b""], windows.splitlines() + [b""]):
        if one != other:
            return one[:300], other[:300]
    return linux[-300:], windows[-300:]


def compare(what, host, wine):
    names = ("exit status", "standard output", "standard error")
    for name, linux, windows in zip(names, host, wine):
        if linux != windows:
            fault("%s: %s differs, first at:\n  linux %r\n  wine  %r" % ((what, name) + first_difference(linux, windows)))
            return False
    return True


def set_attributes(path, bits, folder):
    if bits & READONLY and not folder:
        os.chmod(path, 0o444)
    stored = bits & ~READONLY if not folder else bits
    os.setxattr(path, "user.ce.attributes", b"0x%08x" % stored, follow_symlinks=False)
    dos = (bits & (HIDDEN | SYSTEM | ARCHIVE)) | (0x10 if folder else 0)
    os.setxattr(path, "user.DOSATTRIB", b"0x%x" % dos, follow_symlinks=False)


def make_tree(root, rows):
    """rows: (path, contents or None for a folder, attribute bits or None)."""
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    for path, contents, _ in rows:
        full = os.path.join(root, path)
        if contents is None:
            os.makedirs(full, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as out:
                out.write(contents)
    # Deepest first, so that setting a folder's times is not undone by what is made inside it.
    for index, (path, contents, bits) in sorted(enumerate(rows), key=lambda row: -row[1][0].count("/")):
        full = os.path.join(root, path)
        if bits is not None:
            set_attributes(full, bits, contents is None)
        when = TIME_NS + index * STEP_NS
        os.utime(full, ns=(when, when), follow_symlinks=False)


def trees():
    text = bytes(range(256)) * 40
    rows = [
        ("APP", None, None),
        ("APP/config", None, None),
        ("APP/config/FactoryConfig.xml", b"<config/>\r\n", None),
        ("APP/empty.txt", b"", None),
        ("APP/one-block.bin", text[:9216], None),
        ("APP/block-and-byte.bin", text[:9217], None),
        ("APP/many-blocks.bin", text * 3, None),
        ("APP/hidden.ini", b"h=1", HIDDEN | ARCHIVE),
        ("APP/system.dll", b"MZ", SYSTEM | ARCHIVE),
        ("APP/read-only.txt", b"keep", READONLY | ARCHIVE),
        ("APP/\u00e9t\u00e9 \u0416\u0443\u043a.txt", "\u20ac".encode(), None),
        ("APP/Hidden folder", None, HIDDEN),
        ("APP/Hidden folder/inside.txt", b"x", None),
        ("Windows", None, None),
        ("Windows/start.lnk", b"L", None),
    ]
    made = []
    tree = os.path.join(WORK, "trees", "mixed")
    make_tree(tree, rows)
    made.append(("mixed", tree))
    example = os.path.join(WORK, "trees", "example")
    shutil.rmtree(example, ignore_errors=True)
    shutil.copytree(os.path.join(os.path.dirname(__file__), "..", "..", "examples", "package"), example)
    for index, (folder, names, files) in enumerate(sorted(os.walk(example, topdown=False))):
        for name in files + names:
            when = TIME_NS + index * STEP_NS
            os.utime(os.path.join(folder, name), ns=(when, when), follow_symlinks=False)
    made.append(("example", example))
    return made


def check_create():
    sides = [os.path.join(WORK, side) for side in ("linux", "wine")]
    for side in sides:
        os.makedirs(side, exist_ok=True)
    for name, tree in trees():
        for level in ("0", None):
            args = ["--level", level] if level else []
            label = "create %s%s" % (name, " --level " + level if level else "")
            # The same names on both, so that the messages are alike.
            package = name + ".msk"
            operands = args + ["-o", package, os.path.relpath(tree, sides[0])]
            host = run_host(["create", "-q"] + operands, sides[0])
            wine = run_wine(["create", "-q"] + operands, sides[1])
            if not compare(label, host, wine) or host[0] != 0:
                continue
            packed = [os.path.join(side, package) for side in sides]
            if level == "0":
                same = Digest(packed[0]) == Digest(packed[1])
                print("%s: %s" % (label, "same bytes" if same else "DIFFERENT BYTES"))
                if not same:
                    fault(label + ": the packages differ")
                continue
            # msk diff compares the entries' records and contents, not their blocks.
            status, out, err = run_host(["diff", packed[0], packed[1]], WORK)
            print("%s: %s" % (label, "same entries" if status == 0 and not out else "DIFFERENT ENTRIES"))
            if status != 0 or out:
                fault("%s: msk diff says:\n%s%s" % (label, out.decode(), err.decode()))


def Digest(path):
    with open(path, "rb") as package:
        return hashlib.sha256(package.read()).hexdigest()


def damaged(sound, folder):
    """Damaged packages from a sound one: cut at chosen lengths, one byte changed at chosen
    offsets (the header, the first entry's links and record, a block's header and its data)."""
    with open(sound, "rb") as package:
        data = package.read()
    made = []
    for cut in (0, 3, 4, 100, 199, 200, 220, 300, len(data) // 2, len(data) - 1):
        if cut < len(data):
            made.append(("cut-%d" % cut, data[:cut]))
    for offset in (0, 4, 8, 12, 16, 64, 200, 204, 208, 212, 230, 300, 420, 470, 480, len(data) - 1):
        if offset < len(data):
            changed = bytearray(data)
            changed[offset] ^= 0x5A
            made.append(("byte-%d" % offset, bytes(changed)))
    paths = []
    for name, contents in made:
        path = os.path.join(folder, name + ".msk")
        with open(path, "wb") as out:
            out.write(contents)
        paths.append(path)
    return paths


def packages(sample=CORPUS_SAMPLE):
    folder = os.path.join(WORK, "packages")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    sound = []
    for name, tree in trees():
        path = os.path.join(folder, name + ".msk")
        if run_host(["create", "-q", "-o", path, tree], WORK)[0] == 0:
            sound.append(path)
    paths = list(sound) + damaged(sound[0], folder)
    if CORPUS and os.path.isdir(CORPUS):
        corpus = sorted(os.listdir(CORPUS))
        step = max(1, len(corpus) // sample)
        for index, name in enumerate(corpus[::step][:sample]):
            path = os.path.join(folder, "corpus-%02d.msk" % index)
            shutil.copyfile(os.path.join(CORPUS, name), path)
            paths.append(path)
    # Relative to WORK, so that the messages name them alike on both hosts.
    return [os.path.relpath(path, WORK) for path in paths]


def check_inspect():
    # One run of each verb over every package, as a script would run it; a difference is then
    # looked for package by package.
    every = packages()
    for verb in (["list", "--json"], ["test", "-q"], ["test", "--json"]):
        label = " ".join(verb)
        host, wine = run_host(verb + every, WORK), run_wine(verb + every, WORK)
        if host == wine:
            print("%s: the same output on %d packages" % (label, len(every)))
            continue
        for package in every:
            compare("%s %s" % (label, package), run_host(verb + [package], WORK), run_wine(verb + [package], WORK))
        compare(label + " on every package", host, wine)


def listing(root):
    found = {}
    for folder, names, files in os.walk(root):
        for name in names + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            contents = None
            if os.path.isfile(path):
                with open(path, "rb") as file:
                    contents = hashlib.sha256(file.read()).hexdigest()
            found[relative] = contents
    return found


def check_extract():
    sides = [os.path.join(WORK, side) for side in ("linux", "wine")]
    count = 0
    for index, package in enumerate(packages(EXTRACT_CORPUS_SAMPLE)):
        # The same names on both, so that the messages are alike.
        target = "extracted-%d" % index
        for side in sides:
            shutil.rmtree(os.path.join(side, target), ignore_errors=True)
            os.makedirs(os.path.join(side, target))
        operands = ["extract", "-q", "-C", target, os.path.join("..", package)]
        if not compare("extract " + package, run_host(operands, sides[0]), run_wine(operands, sides[1])):
            continue
        trees = [listing(os.path.join(side, target)) for side in sides]
        if trees[0] != trees[1]:
            fault("extract %s: the trees differ:\n  linux %r\n  wine  %r" % (package, trees[0], trees[1]))
            continue
        count += 1
    print("extract: %d packages with the same output and tree" % count)


{"create": check_create, "inspect": check_inspect, "extract": check_extract}[CASE]()
sys.exit(1 if faults else 0)
