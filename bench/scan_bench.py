#!/usr/bin/env python3
"""Scan benchmark: wall time and peak memory of a scan beside gdu and ncdu.

Usage: scan_bench.py [BUILD_DIR] [TREE]
  BUILD_DIR  where quorvanta-harness was built (default: build)
  TREE       the tree to scan (default: bench/fixtures/scan-tree, made by
             scan_gen.py with 1,000,000 files in about 50,000 folders)

Runs one warm-up walk so that every run sees a warm cache, then:
  - quorvanta-harness: the time from sending start_scan to the
    "scan-complete" event, the process's peak resident memory, and the
    round trip of get_largest with limit 80;
  - gdu -n -p TREE and ncdu -0 -o /dev/null TREE: wall time and peak memory.
"""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run_measured(argv, stdin=None, env=None):
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, ru = os.wait4(p.pid, 0)
    return time.monotonic() - t0, ru.ru_maxrss * 1024, status


def ours(harness, tree):
    env = dict(os.environ)
    home = os.path.join(HERE, "fixtures", "scan-home")
    os.makedirs(os.path.join(home, "Library", "Mail"), exist_ok=True)
    env["HOME"] = home
    p = subprocess.Popen([harness], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)

    def send(obj):
        p.stdin.write((json.dumps(obj) + "\n").encode())
        p.stdin.flush()

    def lines():
        buf = b""
        while True:
            chunk = os.read(p.stdout.fileno(), 1 << 16)
            if not chunk:
                return
            buf += chunk
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                yield line

    it = lines()
    t0 = time.monotonic()
    send({"id": 1, "cmd": "start_scan", "args": {"path": tree}})
    summary = None
    for line in it:
        msg = json.loads(line)
        if msg.get("event") == "scan-complete":
            summary = msg["payload"]
            break
        if msg.get("event") == "scan-error":
            raise SystemExit("scan failed: " + str(msg["payload"]))
    wall = time.monotonic() - t0
    best = None
    for i in range(5):
        t1 = time.monotonic()
        send({"id": 10 + i, "cmd": "get_largest", "args": {"limit": 80}})
        for line in it:
            if json.loads(line).get("id") == 10 + i:
                break
        took = time.monotonic() - t1
        best = took if best is None else min(best, took)
    p.stdin.close()
    _, _, ru = os.wait4(p.pid, 0)
    return wall, ru.ru_maxrss * 1024, best, summary


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    tree = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "fixtures", "scan-tree")
    harness = os.path.join(build, "quorvanta-harness")
    if len(sys.argv) <= 2:
        subprocess.run([sys.executable, os.path.join(HERE, "scan_gen.py"), tree], check=True)
    tree = os.path.realpath(tree)
    subprocess.run(["du", "-s", tree], stdout=subprocess.DEVNULL, check=True)  # warm the cache

    wall, rss, largest, summary = ours(harness, tree)
    gdu_wall, gdu_rss, _ = run_measured(["gdu", "-n", "-p", tree])
    ncdu_wall, ncdu_rss, _ = run_measured(["ncdu", "-0", "-o", "/dev/null", tree])

    mb = 1024 * 1024
    print(f"tree: {tree} ({summary['totalItems']:,} files, {summary['totalOnDisk']:,} bytes on disk), "
          f"{os.cpu_count()} cores, warm cache")
    print(f"{'':24}{'wall time':>12}{'peak memory':>14}")
    print(f"{'quorvanta scan':24}{wall:>11.3f}s{rss / mb:>11.1f} MB")
    print(f"{'gdu -n -p':24}{gdu_wall:>11.3f}s{gdu_rss / mb:>11.1f} MB")
    print(f"{'ncdu -0 -o /dev/null':24}{ncdu_wall:>11.3f}s{ncdu_rss / mb:>11.1f} MB")
    print(f"get_largest limit 80 (round trip through the harness, best of 5): {largest * 1000:.2f} ms")
    print(f"targets: wall <= gdu ({'met' if wall <= gdu_wall else 'MISSED'}, "
          f"{wall / gdu_wall:.2f}x gdu; goal 0.5x), peak <= 250 MB ({'met' if rss <= 250 * mb else 'MISSED'}), "
          f"get_largest < 20 ms ({'met' if largest < 0.020 else 'MISSED'})")


if __name__ == "__main__":
    main()
