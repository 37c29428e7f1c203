#!/usr/bin/env python3
"""Search round trip through the harness: find_files with limit 500.

Usage: find_bench.py [BUILD_DIR] [TREE] [ROUNDS]
  BUILD_DIR  where quorvanta-harness was built (default: build)
  TREE       the tree to scan (default: bench/fixtures/scan-tree, made by
             scan_gen.py with 1,000,000 files in about 50,000 folders)
  ROUNDS     calls per query (default 30)

Scans TREE once, then sends each query ROUNDS times and prints the median and
p95 of the time from writing the request to reading its answer line.
Target: at most 20 ms.
"""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

QUERIES = [
    ("one name in every leaf folder", {"query": "image_0003", "limit": 500, "kind": None}),
    ("a folder name", {"query": "leaf007", "limit": 500, "kind": None}),
    ("ext:jpg", {"query": "ext:jpg", "limit": 500, "kind": None}),
    ("kind images, empty query", {"query": "", "limit": 500, "kind": "images"}),
    ("single letter e", {"query": "e", "limit": 500, "kind": None}),
    ("no match", {"query": "qqxjz", "limit": 500, "kind": None}),
]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    tree = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "fixtures", "scan-tree")
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    if len(sys.argv) <= 2:
        subprocess.run([sys.executable, os.path.join(HERE, "scan_gen.py"), tree], check=True)
    env = dict(os.environ)
    home = os.path.join(HERE, "fixtures", "find-home")
    os.makedirs(os.path.join(home, "Library", "Mail"), exist_ok=True)
    env["HOME"] = home
    p = subprocess.Popen([os.path.join(build, "quorvanta-harness")], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, env=env, bufsize=0)
    buf = b""

    def line():
        nonlocal buf
        while b"\n" not in buf:
            chunk = os.read(p.stdout.fileno(), 1 << 20)
            if not chunk:
                raise SystemExit("harness ended")
            buf += chunk
        out, buf = buf.split(b"\n", 1)
        return out

    def send(obj):
        p.stdin.write((json.dumps(obj) + "\n").encode())

    send({"id": 1, "cmd": "start_scan", "args": {"path": tree}})
    while True:
        msg = json.loads(line())
        if msg.get("event") == "scan-complete":
            break
        if msg.get("event") == "scan-error":
            raise SystemExit("scan failed: " + str(msg["payload"]))
    send({"id": 2, "cmd": "find_index_count"})
    count = json.loads(line())["value"]
    print(f"find index: {count} entries; find_files round trip, limit 500, {rounds} calls each")
    print(f"{'query':34} {'hits':>6} {'median ms':>10} {'p95 ms':>8}")
    worst = 0.0
    n = 10
    for label, args in QUERIES:
        times = []
        hits = 0
        for _ in range(rounds):
            n += 1
            t0 = time.monotonic()
            send({"id": n, "cmd": "find_files", "args": args})
            while True:
                raw = line()
                if raw.startswith(b'{"id":'):
                    break
            times.append((time.monotonic() - t0) * 1000)
            hits = len(json.loads(raw)["value"])
        times.sort()
        p95 = times[min(len(times), max(1, (len(times) * 95 + 99) // 100)) - 1]
        worst = max(worst, p95)
        print(f"{label:34} {hits:>6} {times[len(times) // 2]:>10.2f} {p95:>8.2f}")
    p.stdin.close()
    p.wait()
    print(f"target: round trip at most 20 ms ({'met' if worst <= 20 else 'MISSED'})")


if __name__ == "__main__":
    main()
