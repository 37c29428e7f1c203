#!/usr/bin/env python3
"""Scan benchmark: the scan's wall time against a bare parallel walk of the
same tree, warm and cold, beside gdu and ncdu; peak memory; get_largest.

Usage: scan_bench.py [BUILD_DIR] [TREE] [--runs N] [--cold-runs N] [--no-cold]
  BUILD_DIR      where quorvanta-harness and bench/bare_walk were built (default: build)
  TREE           the tree to scan (default: bench/fixtures/scan-tree, made by
                 scan_gen.py with 1,000,000 files in about 50,000 folders)
  --runs N       warm runs of each program, the best one counts (default 3)
  --cold-runs N  cold rounds of each program, the medians count (default 3)
  --no-cold      skip the cold runs

Warm: one walk warms the cache, then N rounds of bare_walk on 8 threads,
quorvanta-harness (the time from sending start_scan, once the harness has
answered a first request, to the "scan-complete" event) and gdu -n -p, then
ncdu -0 -o /dev/null once.
Cold, where this machine lets `echo 3 > /proc/sys/vm/drop_caches` through
(as root, outside a container that forbids it): the caches are dropped before
every single run of bare_walk on 8, 16, 32, 64 and 128 threads, of the scan
and of gdu, in N interleaved rounds; the scan's median is set against the
best of the bare walk's medians. The scan's peak resident memory and the
round trip of get_largest with limit 80 (best of 5) come from the last warm
scan.
"""
import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MB = 1024 * 1024
DROP = "/proc/sys/vm/drop_caches"
COLD_THREADS = (8, 16, 32, 64, 128)


def run_measured(argv):
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read()
    _, status, ru = os.wait4(p.pid, 0)
    return time.monotonic() - t0, ru.ru_maxrss * 1024, status, out.decode(errors="replace")


def bare(build, tree, threads):
    wall, _, status, out = run_measured([os.path.join(build, "bench", "bare_walk"), tree, str(threads)])
    if status != 0:
        raise SystemExit("bare_walk failed")
    m = re.search(r"([0-9.]+) s$", out.strip())
    return float(m.group(1)) if m else wall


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
    # The clock starts once the harness answers, so that its own start (loading
    # its libraries) is not counted as the scan's, as the bare walk's is not.
    send({"id": 0, "cmd": "is_scanning", "args": {}})
    for line in it:
        if json.loads(line).get("id") == 0:
            break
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


def drop_caches():
    try:
        subprocess.run(["sync"], check=True)
        with open(DROP, "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    runs = 3
    if "--runs" in sys.argv:
        runs = int(sys.argv[sys.argv.index("--runs") + 1])
        args.remove(str(runs))
    cold_runs = 3
    if "--cold-runs" in sys.argv:
        cold_runs = int(sys.argv[sys.argv.index("--cold-runs") + 1])
        args.remove(str(cold_runs))
    cold = "--no-cold" not in sys.argv and cold_runs > 0
    build = args[0] if args else os.path.join(HERE, "..", "build")
    tree = args[1] if len(args) > 1 else os.path.join(HERE, "fixtures", "scan-tree")
    harness = os.path.join(build, "quorvanta-harness")
    if len(args) <= 1:
        subprocess.run([sys.executable, os.path.join(HERE, "scan_gen.py"), tree], check=True)
    tree = os.path.realpath(tree)
    subprocess.run(["du", "-s", tree], stdout=subprocess.DEVNULL, check=True)  # warm the cache

    bare8, scan, gdu = [], [], []
    for _ in range(runs):
        bare8.append(bare(build, tree, 8))
        wall, rss, largest, summary = ours(harness, tree)
        scan.append(wall)
        gdu.append(run_measured(["gdu", "-n", "-p", tree])[0])
    ncdu_wall, ncdu_rss, _, _ = run_measured(["ncdu", "-0", "-o", "/dev/null", tree])
    gdu_rss = run_measured(["gdu", "-n", "-p", tree])[1]

    cold_rows = None
    if cold and drop_caches():
        # A cold run follows the disk, which on a shared or virtual one varies
        # from run to run by half or more: the rounds interleave every program
        # and the medians are compared.
        cold_rows = {f"bare walk, {t} threads": [] for t in COLD_THREADS}
        cold_rows["quorvanta scan"], cold_rows["gdu -n -p"] = [], []
        for _ in range(cold_runs):
            for t in COLD_THREADS:
                drop_caches()
                cold_rows[f"bare walk, {t} threads"].append(bare(build, tree, t))
            drop_caches()
            cold_rows["quorvanta scan"].append(ours(harness, tree)[0])
            drop_caches()
            cold_rows["gdu -n -p"].append(run_measured(["gdu", "-n", "-p", tree])[0])
        subprocess.run(["du", "-s", tree], stdout=subprocess.DEVNULL, check=True)  # warm again for others
        cold_rows = {k: (statistics.median(v), min(v)) for k, v in cold_rows.items()}

    print(f"tree: {tree} ({summary['totalItems']:,} files, {summary['totalOnDisk']:,} bytes on disk), "
          f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
    print(f"warm cache, best of {runs}:")
    w_scan, w_bare, w_gdu = min(scan), min(bare8), min(gdu)
    print(f"  {'bare walk, 8 threads':26}{w_bare:>9.3f}s")
    print(f"  {'quorvanta scan':26}{w_scan:>9.3f}s{w_scan / w_bare:>8.2f}x bare{rss / MB:>9.1f} MB peak")
    print(f"  {'gdu -n -p':26}{w_gdu:>9.3f}s{w_gdu / w_bare:>8.2f}x bare{gdu_rss / MB:>9.1f} MB peak")
    print(f"  {'ncdu -0 -o /dev/null':26}{ncdu_wall:>9.3f}s{ncdu_wall / w_bare:>8.2f}x bare{ncdu_rss / MB:>9.1f} MB peak")
    if cold_rows is None:
        print("cold cache: not measured (drop_caches not writable here)" if cold else "cold cache: skipped")
    else:
        bare_rows = [k for k in cold_rows if k.startswith("bare walk")]
        c_bare = min(cold_rows[k][0] for k in bare_rows)
        cold_scan, cold_gdu = cold_rows["quorvanta scan"][0], cold_rows["gdu -n -p"][0]
        print(f"cold cache (caches dropped before each run), median of {cold_runs} interleaved rounds (best):")
        for k, (med, best) in cold_rows.items():
            ratio = "" if k in bare_rows else f"{med / c_bare:>8.2f}x best bare"
            print(f"  {k:26}{med:>9.3f}s ({best:.3f}s){ratio}")
    print(f"get_largest limit 80 (round trip through the harness, best of 5): {largest * 1000:.2f} ms")
    targets = [f"warm <= 1.3x bare ({verdict(w_scan <= 1.3 * w_bare)}, {w_scan / w_bare:.2f}x)"]
    if cold_rows is not None:
        targets.append(f"cold <= 1.2x best bare ({verdict(cold_scan <= 1.2 * c_bare)}, {cold_scan / c_bare:.2f}x)")
    targets.append(f"peak <= 120 MB ({verdict(rss <= 120 * MB)}, {rss / MB:.1f} MB)")
    targets.append(f"get_largest < 20 ms ({verdict(largest < 0.020)})")
    targets.append(f"scan {w_scan / w_gdu:.2f}x gdu warm" +
                   (f", {cold_scan / cold_gdu:.2f}x cold" if cold_rows is not None else ""))
    print("targets: " + "; ".join(targets))


if __name__ == "__main__":
    main()
