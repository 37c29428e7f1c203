#!/usr/bin/env python3
""""Stage all extras" of 1,000 files in the real window under Xvfb: a home of 200
groups of six 64 KiB copies, scanned from "Scan Home"; then Duplicates, "Find
duplicates" and "Stage all extras", clicked with xdotool. The run lasts while
the button is disabled (drawn at 40 % opacity); the screen is read straight
from Xvfb's frame-buffer file, as window_start_bench.py does.

    bench/window_stage_all_bench.py [BUILD_DIR] [RUNS]

Prints, per run, the time from the click until the button is drawn enabled
again. Target: within 2 s. The click positions are those of the page's layout
at the window's size (1180x760), as Chromium lays it out.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from window_start_bench import SCREEN, WINDOW, FrameBuffer

GROUPS, COPIES = 200, 6
X0 = (SCREEN[0] - WINDOW[0]) // 2
Y0 = (SCREEN[1] - WINDOW[1]) // 2
RAIL = (0xE4, 0xEA, 0xF1)
CHIP = (0xE2, 0xE8, 0xF0)
BTN = (0x0F, 0x17, 0x2A)
# Page coordinates (x, y) in the window.
SCAN_HOME = (621, 437)
DUPLICATES = (100, 185)
FIND = (1092, 48)
STAGE_ALL = (1011, 48)
STAGE_ALL_PADDING = (1011, 36)  # inside the button, above its text


def make_home():
    top = tempfile.mkdtemp(prefix="qv-bench-")
    home = os.path.join(top, "Users", "alice")
    os.makedirs(os.path.join(home, "Library", "Mail"))
    for g in range(GROUPS):
        data = g.to_bytes(4, "little") + bytes(65536 - 4)
        for c in range(COPIES):
            p = os.path.join(home, "Dups", f"g{g}", f"copy{c}.bin")
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
            t = 1704067200 + c * 86400  # the first copy is the oldest, the kept one
            os.utime(p, (t, t))
    return top, home


def wait_for(fn, what, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if fn():
            return time.monotonic()
        time.sleep(0.002)
    raise RuntimeError(f"timed out waiting for {what}")


def one_run(binary, display, fb, home):
    env = {**os.environ, "DISPLAY": display, "HOME": home, "NO_AT_BRIDGE": "1"}
    at = lambda p: fb.pixel(X0 + p[0], Y0 + p[1])

    def click(p):
        subprocess.run(
            ["xdotool", "mousemove", str(X0 + p[0]), str(Y0 + p[1]), "click", "1", "mousemove", "5", "5"],
            env=env,
            check=True,
        )

    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: fb.pixel(X0 + 3, Y0 + WINDOW[1] // 2) == RAIL, "the page", 120)
        wait_for(lambda: at(SCAN_HOME) == BTN, '"Scan Home"', 60)
        click(SCAN_HOME)
        wait_for(lambda: at(SCAN_HOME) != BTN, "the scan", 60)
        time.sleep(1.0)  # the scan's result settles on the Overview
        click(DUPLICATES)
        time.sleep(0.5)
        click(FIND)
        wait_for(lambda: at(STAGE_ALL_PADDING) == CHIP, "the report", 120)
        time.sleep(1.0)  # the report's rows drawn
        t0 = time.monotonic()
        click(STAGE_ALL)
        dimmed = wait_for(lambda: at(STAGE_ALL_PADDING) != CHIP, "the run's start", 30)
        done = wait_for(lambda: at(STAGE_ALL_PADDING) == CHIP, "the run's end", 600)
        return dimmed - t0, done - t0
    except RuntimeError:
        shot = os.path.join(tempfile.gettempdir(), "qv-window-stage-all.png")
        subprocess.run(["import", "-window", "root", shot], env=env, check=False)
        print(f"the screen at the failure: {shot}")
        raise
    finally:
        proc.terminate()
        proc.wait()
        time.sleep(0.3)


def start_xvfb(fbdir):
    """An Xvfb of our own on a display number that no other X server holds (its lock file names our process)."""
    for _ in range(20):
        n = random.randrange(200, 1000)
        if os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        xvfb = subprocess.Popen(
            ["Xvfb", f":{n}", "-screen", "0", "%dx%dx24" % SCREEN, "-fbdir", fbdir, "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        time.sleep(1.0)
        try:
            with open(f"/tmp/.X{n}-lock") as f:
                if xvfb.poll() is None and int(f.read().strip()) == xvfb.pid:
                    return xvfb, f":{n}"
        except (OSError, ValueError):
            pass
        xvfb.terminate()
        xvfb.wait()
    raise RuntimeError("no display for Xvfb")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    binary = os.path.abspath(os.path.join(build, "quorvanta"))
    top, home = make_home()
    fbdir = tempfile.mkdtemp(prefix="qv-xvfb-")
    xvfb, display = start_xvfb(fbdir)
    try:
        path = os.path.join(fbdir, "Xvfb_screen0")
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 100, "Xvfb", 10)
        time.sleep(0.3)
        fb = FrameBuffer(path)
        # Unbuffered: one pixel read again and again must come from the screen, not from a read-ahead buffer.
        fb.f = open(path, "rb", buffering=0)
        totals = []
        for i in range(runs):
            dimmed, done = one_run(binary, display, fb, home)
            totals.append(done)
            print(f"run {i + 1}: disabled after {dimmed * 1000:.0f} ms, {GROUPS * (COPIES - 1)} files staged in {done * 1000:.0f} ms")
        print(f"median {sorted(totals)[len(totals) // 2] * 1000:.0f} ms (target: at most 2000 ms)")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(fbdir, ignore_errors=True)
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
