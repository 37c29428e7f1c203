#!/usr/bin/env python3
"""Makes the duplicate benchmark's tree.

Usage: dups_gen.py DIR [--bytes N] [--files N] [--seed N]
  --bytes  about how many bytes the tree holds (default 4,000,000,000)
  --files  about how many files (default 20,000)

Files from 64 KiB to 64 MiB, most of them small; about a third of the files
are in sets of 2-5 identical copies (some copies are hard links instead);
some files share a size but not their contents (small ones differ at the
start, large ones in the sampled ranges too); a few large pairs differ only
in the middle (a third of the way in); some unique files have a hard link;
the rest have sizes no other file has. Spread over about 200 folders.

Does nothing when DIR already holds a tree made with the same arguments.
"""
import argparse
import math
import os
import random
import shutil

KIB = 1024
MIB = 1024 * KIB
LO, HI = 64 * KIB, 64 * MIB
POOL = 64 * MIB + 4 * KIB


def sizes_for(rng_state, copies, budget):
    """A size per unit between LO and HI, most of them small (LO times e to a
    half-normal power), so that the units with their copies hold about budget
    bytes."""
    rng = random.Random(rng_state)
    zs = [abs(rng.gauss(0.0, 1.0)) for _ in copies]

    def sizes(sigma):
        return [min(HI, int(LO * math.exp(z * sigma))) for z in zs]

    lo, hi = 0.0, 8.0  # larger sigma: larger files
    for _ in range(40):
        sigma = (lo + hi) / 2
        if sum(s * c for s, c in zip(sizes(sigma), copies)) > budget:
            hi = sigma
        else:
            lo = sigma
    return sizes(lo)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--bytes", type=float, default=4e9)
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    stamp_text = f"v4 bytes={int(a.bytes)} files={a.files} seed={a.seed}\n"
    stamp = os.path.join(a.dir, ".made")
    if os.path.exists(stamp) and open(stamp).read() == stamp_text:
        return
    if os.path.exists(a.dir):
        shutil.rmtree(a.dir)
    tree = os.path.join(a.dir, "tree")
    folders = [os.path.join(tree, f"d{i:02d}", f"e{j:02d}") for i in range(20) for j in range(10)]
    for f in folders:
        os.makedirs(f)

    rng = random.Random(a.seed)
    pool = rng.randbytes(POOL)
    serial = [0]

    def content(size):
        """Bytes no other call answers: a serial number, then a slice of the pool."""
        serial[0] += 1
        head = serial[0].to_bytes(16, "little")
        off = rng.randrange(0, POOL - HI)
        return head + pool[off:off + size - len(head)]

    def place(data, name):
        path = os.path.join(rng.choice(folders), name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    # Units: a unique file or a set of copies; the file count is what matters.
    copies_target = a.files // 3
    plan = []  # number of copies per unit
    n = 0
    while n < copies_target:
        c = rng.randint(2, 5)
        plan.append(c)
        n += c
    while n < a.files:
        plan.append(1)
        n += 1
    rng.shuffle(plan)
    mid_count = max(2, round(12 * a.bytes / 4e9))
    mid_top = int(min(HI, max(8 * MIB + 1, a.bytes / (8 * mid_count))))
    mid_sizes = [rng.randint(8 * MIB, mid_top) for _ in range(mid_count)]
    # Some unique files share a size with others (same size, other contents).
    fixed = {}
    for i, copies in enumerate(plan):
        if copies == 1 and i % 20 == 0:
            fixed[i] = rng.choice([5 * MIB, 10 * MIB] if i % 400 == 0 else [256 * KIB, MIB])
    free = [c for i, c in enumerate(plan) if i not in fixed]
    rest = a.bytes - 2 * sum(mid_sizes) - sum(fixed.values())
    rest = max(rest, sum(free) * LO)
    free_sizes = iter(sizes_for(a.seed, free, rest))
    sizes = [fixed[i] if i in fixed else next(free_sizes) for i in range(len(plan))]
    made = 0
    for i, (copies, size) in enumerate(zip(plan, sizes)):
        data = content(size)
        first = place(data, f"f{i}.bin")
        made += 1
        for c in range(1, copies):
            name = f"f{i}-copy{c}.bin"
            if rng.random() < 0.05:
                os.link(first, os.path.join(os.path.dirname(first), name))
            else:
                place(data, name)
            made += 1
        if copies == 1 and i % 50 == 1:
            os.link(first, first + ".link")
    # Large pairs that agree everywhere but a third of the way in.
    for i, size in enumerate(mid_sizes):
        data = bytearray(content(size))
        place(data, f"mid{i}.bin")
        data[size // 3] ^= 0xFF
        place(data, f"mid{i}-changed.bin")
        made += 2
    with open(stamp, "w") as f:
        f.write(stamp_text)
    total = sum(os.path.getsize(os.path.join(d, x)) for d, _, xs in os.walk(tree) for x in xs)
    print(f"made {made} files, {total:,} bytes, in {tree}")


if __name__ == "__main__":
    main()
