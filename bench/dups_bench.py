#!/usr/bin/env python3
"""Duplicate finder benchmark: find_duplicates beside jdupes and rmlint.

Usage: dups_bench.py [BUILD_DIR] [--bytes N] [--files N] [--runs N] [--no-cold]
  BUILD_DIR  where quorvanta-harness was built (default: build)
  --bytes    size of the tree (default 4,000,000,000; smaller when disk or time is short)
  --files    number of files (default 20,000)
  --runs     warm runs per program, the median is printed (default 3)
  --no-cold  skip the cold runs

Makes the tree with dups_gen.py under bench/fixtures/dups (git-ignored), scans
it through the harness, then times find_duplicates (minSize 65,536) beside
`jdupes -r -q` and `rmlint -T df` on the same tree:
  - warm: every file in the page cache;
  - cold: `sync; echo 3 > /proc/sys/vm/drop_caches` before each run, when the
    machine allows it (as root).
It checks that the groups are the same sets of files as jdupes reports, and
prints the peak memory of the harness while it hashes, beyond what it held
after the scan. jdupes and rmlint come from bench/install-peers.sh.
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MB = 1024 * 1024


class Harness:
    def __init__(self, path, home):
        env = dict(os.environ)
        os.makedirs(os.path.join(home, "Library", "Mail"), exist_ok=True)
        env["HOME"] = home
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
        self.buf = b""
        self.next_id = 1

    def line(self):
        while b"\n" not in self.buf:
            chunk = os.read(self.p.stdout.fileno(), 1 << 20)
            if not chunk:
                raise SystemExit("the harness ended")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)

    def send(self, cmd, args):
        i = self.next_id
        self.next_id += 1
        self.p.stdin.write((json.dumps({"id": i, "cmd": cmd, "args": args}) + "\n").encode())
        return i

    def call(self, cmd, args):
        i = self.send(cmd, args)
        while True:
            msg = self.line()
            if msg.get("id") == i:
                if not msg["ok"]:
                    raise SystemExit(f"{cmd} failed: {msg['error']}")
                return msg["value"]

    def wait_event(self, name):
        while True:
            msg = self.line()
            if msg.get("event") == name:
                return msg["payload"]
            if msg.get("event") == "scan-error":
                raise SystemExit("scan failed: " + str(msg["payload"]))

    def status(self, key):
        with open(f"/proc/{self.p.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def reset_peak(self):
        try:
            with open(f"/proc/{self.p.pid}/clear_refs", "w") as f:
                f.write("5")
            return True
        except OSError:
            return False

    def cpu(self):
        f = open(f"/proc/{self.p.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def can_drop_caches():
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("1")
        return True
    except OSError:
        return False


def drop_caches():
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3")


def warm(tree):
    subprocess.run(f"find '{tree}' -type f -print0 | xargs -0 cat > /dev/null", shell=True, check=True)


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(argv):
    """Wall time, processor time (user and system) and the output of a run."""
    c0, t0 = children_cpu(), time.monotonic()
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return time.monotonic() - t0, children_cpu() - c0, r.stdout


def jdupes_groups(out):
    groups, cur = [], []
    for line in out.decode(errors="surrogateescape").split("\n"):
        if line:
            cur.append(line)
        elif cur:
            groups.append(cur)
            cur = []
    if cur:
        groups.append(cur)
    return groups


def as_files(groups):
    """Groups as sets of files (device, inode), whichever hard link names them."""
    out = set()
    for g in groups:
        ids = []
        for p in g:
            st = os.stat(p)
            ids.append((st.st_dev, st.st_ino))
        out.add(frozenset(ids))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--bytes", type=float, default=4e9)
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--no-cold", action="store_true")
    a = ap.parse_args()
    for tool in ("jdupes", "rmlint"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is missing: run bench/install-peers.sh")
    harness_path = os.path.join(a.build, "quorvanta-harness")
    fixture = os.path.join(HERE, "fixtures", "dups")
    subprocess.run([sys.executable, os.path.join(HERE, "dups_gen.py"), fixture, "--bytes", str(a.bytes),
                    "--files", str(a.files)], check=True)
    tree = os.path.realpath(os.path.join(fixture, "tree"))
    rmlint_out = os.path.join(fixture, "rmlint.json")
    args = {"minSize": 65536, "limit": 1000000}

    h = Harness(harness_path, os.path.join(HERE, "fixtures", "dups-home"))
    h.call("start_scan", {"path": tree})
    summary = h.wait_event("scan-complete")

    def ours():
        c0, t0 = h.cpu(), time.monotonic()
        report = h.call("find_duplicates", args)
        return time.monotonic() - t0, h.cpu() - c0, report

    def jdupes():
        return timed(["jdupes", "-r", "-q", tree])

    def rmlint():
        return timed(["rmlint", "-T", "df", "-o", "json:" + rmlint_out, tree])

    warm(tree)
    load = os.getloadavg()[0]
    baseline = h.status("VmRSS")
    peak_ok = h.reset_peak()
    _, _, report = ours()  # this run measures the memory
    peak = h.status("VmHWM") - baseline if peak_ok else None
    warm_times = {"ours": [], "jdupes": [], "rmlint": []}
    warm_cpu = {"ours": [], "jdupes": [], "rmlint": []}
    jd_out = None
    for _ in range(a.runs):
        for name, run in (("ours", ours), ("jdupes", jdupes), ("rmlint", rmlint)):
            t, c, out = run()
            warm_times[name].append(t)
            warm_cpu[name].append(c)
            if name == "jdupes":
                jd_out = out

    cold_times = None
    if not a.no_cold and can_drop_caches():
        cold_times = {}
        for name, run in (("ours", ours), ("jdupes", jdupes), ("rmlint", rmlint)):
            drop_caches()
            cold_times[name] = run()[0]
    h.close()

    our_groups = [[f["path"] for f in g["files"]] for g in report["groups"]]
    jd_groups = jdupes_groups(jd_out)
    same_paths = {frozenset(g) for g in our_groups} == {frozenset(g) for g in jd_groups}
    same_files = same_paths or as_files(our_groups) == as_files(jd_groups)
    by_link = len({frozenset(g) for g in our_groups} - {frozenset(g) for g in jd_groups})

    print(f"tree: {tree}: {summary['totalItems']:,} files, {summary['totalOnDisk']:,} bytes on disk; "
          f"{os.cpu_count()} cores")
    print(f"report: {report['groupCount']:,} groups, {report['fileCount']:,} files, "
          f"{report['extraBytes']:,} extra bytes; jdupes: {len(jd_groups):,} groups")
    print(f"load average before the runs: {load:.1f} (the wall times need idle cores)")
    print(f"{'':34}{'warm wall':>11}{'warm cpu':>10}{'cold wall':>11}")
    labels = {"ours": "find_duplicates (minSize 65536)", "jdupes": "jdupes -r -q", "rmlint": "rmlint -T df"}
    for name in ("ours", "jdupes", "rmlint"):
        cold = f"{cold_times[name]:>10.2f}s" if cold_times else f"{'-':>11}"
        print(f"{labels[name]:34}{statistics.median(warm_times[name]):>10.3f}s"
              f"{statistics.median(warm_cpu[name]):>9.3f}s{cold}")
    print(f"(warm: median of {a.runs} runs; cpu: user + system time of all threads)")
    if peak is not None:
        print(f"peak memory while hashing, beyond the scanned index: {peak / MB:.1f} MB")
    w_ours, w_jd = statistics.median(warm_times["ours"]), statistics.median(warm_times["jdupes"])
    if same_paths:
        same = "yes"
    elif same_files:
        same = f"yes (the same files; {by_link} groups name another hard link of a file than jdupes does)"
    else:
        same = "NO"
    verdicts = [f"groups same as jdupes: {same}",
                f"warm <= 0.5x jdupes: {'met' if w_ours <= 0.5 * w_jd else 'MISSED'} ({w_ours / w_jd:.2f}x)"]
    if cold_times:
        c = cold_times["ours"] / cold_times["jdupes"]
        verdicts.append(f"cold <= jdupes: {'met' if c <= 1.0 else 'MISSED'} ({c:.2f}x)")
    else:
        verdicts.append("cold: not measured (drop_caches not allowed or --no-cold)")
    if peak is not None:
        verdicts.append(f"peak < 64 MB: {'met' if peak < 64 * MB else 'MISSED'}")
    print("; ".join(verdicts))
    if not same_files:
        ours_set, jd_set = as_files(our_groups), as_files(jd_groups)
        print(f"only ours: {len(ours_set - jd_set)} groups, only jdupes: {len(jd_set - ours_set)} groups")
        sys.exit(1)


if __name__ == "__main__":
    main()
