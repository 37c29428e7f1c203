#!/usr/bin/env python3
"""Makes the scan benchmark's tree: FILES files in about FOLDERS folders.

Usage: scan_gen.py DIR [FILES] [FOLDERS]   (defaults 1,000,000 and 50,000)

The tree is three levels of folders with the files spread over the leaf
folders. Most files are sparse (a length but no blocks), every tenth one holds
a few real bytes, so the tree costs little disk while sizes still vary. A
marker file records the shape; a tree that already has it is left as it is.
"""
import os
import sys


def main():
    root = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    folders = int(sys.argv[3]) if len(sys.argv) > 3 else 50_000
    marker = os.path.join(root, ".scan-gen")
    shape = f"{files} {folders}\n"
    if os.path.exists(marker) and open(marker).read() == shape:
        print(f"{root}: already made ({files} files, {folders} folders)")
        return
    os.makedirs(root, exist_ok=True)
    # 40 top folders x 25 middle folders x N leaf folders.
    top, mid = 40, 25
    leaves_per_mid = max(1, folders // (top * mid))
    leaves = top * mid * leaves_per_mid
    per_leaf = files // leaves
    extra = files - per_leaf * leaves
    n = 0
    payload = b"q" * 300
    for t in range(top):
        for m in range(mid):
            for l in range(leaves_per_mid):
                d = os.path.join(root, f"top{t:02d}", f"mid{m:02d}", f"leaf{l:03d}")
                os.makedirs(d, exist_ok=True)
                count = per_leaf + (1 if extra > 0 else 0)
                extra -= 1 if extra > 0 else 0
                for f in range(count):
                    p = os.path.join(d, f"file{f:04d}.dat" if f % 3 else f"Image_{f:04d}.JPG")
                    fd = os.open(p, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    if n % 10 == 0:
                        os.write(fd, payload)
                    else:
                        os.ftruncate(fd, 1000 + (n * 7919) % 500_000)
                    os.close(fd)
                    n += 1
    with open(marker, "w") as f:
        f.write(shape)
    print(f"{root}: made {n} files in {top + top * mid + leaves} folders")


if __name__ == "__main__":
    main()
