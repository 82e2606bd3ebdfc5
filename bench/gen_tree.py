#!/usr/bin/env python3
"""Writes a deterministic application tree for the benchmarks.

At scale 1: about 200 MB in about 5000 files and 200 folders up to 6 deep, below APP: text and
configuration files that compress well, executable-like data that compresses a little, media
that does not compress, and empty files and files of 9216, 9217 and 18432 bytes (one block
exactly, one byte over, two blocks exactly). --scale 0.1 makes every count and size 10 times
smaller. The same arguments always give the same bytes.

Two other shapes: --shape tiny writes 50,000 files of 1 to 200 bytes in a few folders below APP,
--shape huge one file of 1.1 GB below APP, of text, code-like and random stretches. Every shape
has an APP\config folder (empty but in the tiny shape's Config), where the device copies its
factory settings after the installation.
"""
import argparse
import os
import random

BLOCK = 9216
BOUNDARY_SIZES = [0, BLOCK, BLOCK + 1, 2 * BLOCK]
MAX_DEPTH = 6
WORDS = ("update device config value level screen touch app module driver setting enable "
         "disable timeout retry path file folder version build serial port baud name key data "
         "status error ok cancel start stop flash card memory cache display brightness volume").split()


def text_pool(rng, size):
    lines = []
    total = 0
    while total < size:
        key = rng.choice(WORDS) + "_" + rng.choice(WORDS)
        value = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 8)))
        line = "%s%d = %s ; %d\r\n" % (key, rng.randint(0, 99), value, rng.randint(0, 65535))
        lines.append(line)
        total += len(line)
    return "".join(lines).encode("ascii")


def code_pool(rng, size):
    # Instruction-like words from a small set of opcodes with random operands: compresses about 2:1.
    opcodes = [rng.getrandbits(32) & 0xFFF00000 for _ in range(48)]
    out = bytearray()
    while len(out) < size:
        word = rng.choice(opcodes) | rng.getrandbits(12)
        out += word.to_bytes(4, "little")
    return bytes(out)


def slice_of(rng, pool, size):
    if size <= len(pool):
        start = rng.randint(0, len(pool) - size)
        return pool[start:start + size]
    return (pool * (size // len(pool) + 1))[:size]


def make_folders(rng, count):
    folders = [("APP",)]
    for i in range(count - 1):
        parent = rng.choice([f for f in folders if len(f) < MAX_DEPTH])
        folders.append(parent + ("%s%d" % (rng.choice(WORDS).capitalize(), i),))
    return folders


TINY_FILES = 50000
TINY_FOLDERS = [("APP",), ("APP", "Config"), ("APP", "Lang"), ("APP", "Data"), ("APP", "Data", "Cache")]
HUGE_SIZE = 1100 * 1000 * 1000
HUGE_STRETCH = 1 << 20


def write_tiny(rng, root):
    text = text_pool(rng, 1 << 20)
    for folder in TINY_FOLDERS:
        os.makedirs(os.path.join(root, *folder))
    for i in range(TINY_FILES):
        folder = rng.choice(TINY_FOLDERS)
        name = "%s_%d.%s" % (rng.choice(WORDS), i, rng.choice(["ini", "txt", "cfg"]))
        with open(os.path.join(root, *folder, name), "wb") as out:
            out.write(slice_of(rng, text, rng.randint(1, 200)))


def write_huge(rng, root):
    text = text_pool(rng, 4 << 20)
    code = code_pool(rng, 4 << 20)
    os.makedirs(os.path.join(root, "APP", "config"))
    with open(os.path.join(root, "APP", "image.bin"), "wb") as out:
        for _ in range(HUGE_SIZE // HUGE_STRETCH):
            kind = rng.choices(["text", "code", "random"], [45, 40, 15])[0]
            if kind == "random":
                out.write(rng.randbytes(HUGE_STRETCH))
            else:
                out.write(slice_of(rng, text if kind == "text" else code, HUGE_STRETCH))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir", help="folder to fill (created; must not exist)")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--shape", choices=["tree", "tiny", "huge"], default="tree")
    args = parser.parse_args()

    rng = random.Random(20240501)
    if args.shape != "tree":
        os.makedirs(args.dir)
        (write_tiny if args.shape == "tiny" else write_huge)(rng, args.dir)
        return
    files = max(50, int(5000 * args.scale))
    folders = make_folders(rng, max(10, int(200 * args.scale)))
    target_bytes = int(200 * 1000 * 1000 * args.scale)

    kinds = []
    for i in range(files):
        if i < 4 * len(BOUNDARY_SIZES):
            kinds.append(("bin", BOUNDARY_SIZES[i % len(BOUNDARY_SIZES)]))
            continue
        kind = rng.choices(["ini", "txt", "exe", "dll", "png", "wav"], [30, 25, 15, 15, 10, 5])[0]
        mean = {"ini": 4000, "txt": 30000, "exe": 200000, "dll": 120000, "png": 150000, "wav": 600000}[kind]
        kinds.append((kind, int(rng.expovariate(1.0 / mean)) + 1))
    # Sizes are scaled so the tree holds the target bytes, the boundary sizes left as they are.
    fixed = sum(size for kind, size in kinds if kind == "bin")
    free = sum(size for kind, size in kinds if kind != "bin")
    factor = (target_bytes - fixed) / free
    text = text_pool(rng, 4 << 20)
    code = code_pool(rng, 4 << 20)

    os.makedirs(args.dir)
    for folder in folders:
        os.makedirs(os.path.join(args.dir, *folder), exist_ok=True)
    os.makedirs(os.path.join(args.dir, "APP", "config"), exist_ok=True)
    for i, (kind, size) in enumerate(kinds):
        if kind != "bin":
            size = max(1, int(size * factor))
        folder = rng.choice(folders)
        name = "%s_%d.%s" % (rng.choice(WORDS), i, kind)
        if kind in ("ini", "txt"):
            data = slice_of(rng, text, size)
        elif kind in ("exe", "dll"):
            data = slice_of(rng, code, size)
        else:
            data = rng.randbytes(size)
        if kind == "bin":
            data = slice_of(rng, text, size)
        with open(os.path.join(args.dir, *folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
