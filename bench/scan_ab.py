#!/usr/bin/env python3
"""Interleaved rounds of the bare walk and one or more scan harnesses.

Usage: scan_ab.py ROUNDS HARNESS [HARNESS ...] [--build BUILD_DIR] [--tree TREE]

Each round runs bench/bare_walk on 8 threads, then each HARNESS once (the
time from start_scan to "scan-complete", as scan_bench.py measures it). On a
shared machine one benchmark run follows the load; rounds that interleave
two builds compare them under the same load. Prints each one's median and
best, and their ratios to the bare walk's.
"""
import os
import statistics
import sys

import scan_bench


def main():
    args = sys.argv[1:]
    build, tree = "build", os.path.join(scan_bench.HERE, "fixtures", "scan-tree")
    for flag in ("--build", "--tree"):
        if flag in args:
            i = args.index(flag)
            if flag == "--build":
                build = args[i + 1]
            else:
                tree = args[i + 1]
            del args[i:i + 2]
    if len(args) < 2:
        raise SystemExit(__doc__)
    rounds, harnesses = int(args[0]), args[1:]
    bare, times = [], {h: [] for h in harnesses}
    for _ in range(rounds):
        bare.append(scan_bench.bare(build, tree, 8))
        for h in harnesses:
            times[h].append(scan_bench.ours(h, tree)[0])
    mb, bb = statistics.median(bare), min(bare)
    print(f"{rounds} rounds, load average {os.getloadavg()[0]:.1f}; bare walk median {mb:.3f}s, best {bb:.3f}s")
    for h in harnesses:
        m, b = statistics.median(times[h]), min(times[h])
        print(f"  {h}: median {m:.3f}s ({m / mb:.2f}x), best {b:.3f}s ({b / bb:.2f}x)")


if __name__ == "__main__":
    main()
