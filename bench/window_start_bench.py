#!/usr/bin/env python3
"""Start of the real window under Xvfb: how long from starting `quorvanta` until
the window shows the page's surface colour, and until the page's first frame
(the sidebar in the theme's rail colour). It reads Xvfb's screen straight from
its frame-buffer file (-fbdir), so polling costs almost nothing.

    bench/window_start_bench.py [BUILD_DIR] [RUNS]

Runs light (no GTK dark preference) and dark (GTK_THEME=Adwaita:dark) and
prints per run and the median; in dark it also says whether a light pixel was
ever seen before the page's first frame. Target: first frame within 1 s.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SCREEN = (1600, 1000)
WINDOW = (1180, 760)  # centred
THEMES = {
    "light": {"surface": (0xFF, 0xFF, 0xFF), "rail": (0xE4, 0xEA, 0xF1), "env": {}},
    "dark": {"surface": (0x11, 0x11, 0x11), "rail": (0x0A, 0x0A, 0x0A), "env": {"GTK_THEME": "Adwaita:dark"}},
}


class FrameBuffer:
    """Xvfb's screen 0 as an XWD file, read pixel by pixel."""

    def __init__(self, path):
        self.f = open(path, "rb")
        head = self.f.read(100)
        fields = struct.unpack(">25I", head)
        header_size, ncolors = fields[0], fields[19]
        self.byte_order = fields[7]
        self.bpp = fields[11]
        self.stride = fields[12]
        self.offset = header_size + ncolors * 12

    def pixel(self, x, y):
        self.f.seek(self.offset + y * self.stride + x * (self.bpp // 8))
        b = self.f.read(4)
        v = int.from_bytes(b, "little" if self.byte_order == 0 else "big")
        return ((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)


def one_run(binary, display, fb, theme):
    home = tempfile.mkdtemp(prefix="qv-bench-")
    home_dir = os.path.join(home, "Users", "alice")
    os.makedirs(os.path.join(home_dir, "Library", "Mail"))
    env = {**os.environ, "DISPLAY": display, "HOME": home_dir, "NO_AT_BRIDGE": "1", **THEMES[theme]["env"]}
    x0 = (SCREEN[0] - WINDOW[0]) // 2
    y0 = (SCREEN[1] - WINDOW[1]) // 2
    rail_at = (x0 + 3, y0 + WINDOW[1] // 2)
    content_at = (x0 + WINDOW[0] - 40, y0 + WINDOW[1] - 40)
    want = THEMES[theme]
    t0 = time.monotonic()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    surface = frame = None
    light_seen = False
    try:
        while time.monotonic() - t0 < 15:
            now = time.monotonic() - t0
            c = fb.pixel(*content_at)
            r = fb.pixel(*rail_at)
            if surface is None and c == want["surface"]:
                surface = now
            if theme == "dark" and frame is None and (c == (0xFF, 0xFF, 0xFF) or r == (0xFF, 0xFF, 0xFF)):
                light_seen = True
            if r == want["rail"]:
                frame = now
                break
            time.sleep(0.002)
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    # Let the screen clear before the next run.
    time.sleep(0.3)
    return surface, frame, light_seen


def median(xs):
    xs = sorted(x for x in xs if x is not None)
    return xs[len(xs) // 2] if xs else None


def ms(v):
    return "—" if v is None else f"{v * 1000:.0f} ms"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    binary = os.path.abspath(os.path.join(build, "quorvanta"))
    fbdir = tempfile.mkdtemp(prefix="qv-xvfb-")
    display = ":%d" % (90 + os.getpid() % 800)
    xvfb = subprocess.Popen(
        ["Xvfb", display, "-screen", "0", "%dx%dx24" % SCREEN, "-fbdir", fbdir, "-nolisten", "tcp"],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    try:
        path = os.path.join(fbdir, "Xvfb_screen0")
        for _ in range(100):
            if os.path.exists(path) and os.path.getsize(path) > 100:
                break
            time.sleep(0.05)
        time.sleep(0.3)
        fb = FrameBuffer(path)
        for theme in ("light", "dark"):
            results = [one_run(binary, display, fb, theme) for _ in range(runs)]
            for i, (s, f, light) in enumerate(results):
                extra = f", light pixel before the page: {'yes' if light else 'no'}" if theme == "dark" else ""
                print(f"{theme} run {i + 1}: surface {ms(s)}, first page frame {ms(f)}{extra}")
            print(
                f"{theme} median: surface {ms(median([r[0] for r in results]))}, "
                f"first page frame {ms(median([r[1] for r in results]))} (target: at most 1000 ms)"
            )
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(fbdir, ignore_errors=True)


if __name__ == "__main__":
    main()
