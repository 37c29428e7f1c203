#!/usr/bin/env python3
"""Checks that every file includes only its own folder and the folders below it.

The folders of src/ are the libraries, and LAYERS below names, for each, the
folders it builds on directly, as its library links them in CMake; what a
folder may include is its own and everything reachable from it. tests/<x>
mirrors src/<x> (a test sees what its library sees, plus the tests of the
folders below, which hold their fixtures, and tests/support, which itself
sees the base only); the fuzz targets and the benchmarks sit on top.

Usage: check_layers.py [ROOT]   (default: the repository holding this script)
Prints one line per include that reaches up or across, naming the file and
line, and fails when there is any.
"""

import os
import re
import sys

# folder -> the folders its library links directly (src/core/CMakeLists.txt,
# src/bridge, src/shell, src/hosts).
LAYERS = {
    "core/base": [],
    "core/model": ["core/base"],
    "core/scanner": ["core/model"],
    "core/duplicates": ["core/model"],
    "core/cleanup": ["core/scanner"],
    "core/restore": ["core/cleanup"],
    "core/apps": ["core/cleanup"],
    "core/monitor": ["core/base"],
    "core/compress": ["core/base"],
    "core/system": ["core/base"],
    "core/commands": ["core/system", "core/scanner", "core/duplicates", "core/cleanup", "core/restore",
                      "core/apps", "core/monitor", "core/compress"],
    "bridge": ["core/commands"],
    "shell": ["bridge"],
    "hosts": ["bridge"],
}
# Folders of tests/ and bench/ that are no library: what they build on.
TOP = {
    "support": ["core/base"],
    "fuzz": ["core/commands"],
    "compile_fail": ["core/model", "core/monitor"],
    "bench": ["hosts"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c")


def closure(deps):
    seen, todo = set(), list(deps)
    while todo:
        d = todo.pop()
        if d not in seen:
            seen.add(d)
            todo.extend(LAYERS[d])
    return seen


def folder_of(rel):
    """The layer folder that holds a path relative to src/ (or tests/), or None."""
    best = None
    for name in list(LAYERS) + list(TOP):
        if rel == name or rel.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def check_file(path, shown, own, below, include_dirs, errors):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            inc = m.group(1)
            # An include beside the file (a test's own fixture) stays in its folder.
            if os.path.exists(os.path.join(os.path.dirname(path), inc)):
                continue
            target = folder_of(inc)
            if target is None:
                if not any(os.path.exists(os.path.join(d, inc)) for d in include_dirs):
                    continue  # not one of ours
                errors.append(f"{shown}:{n}: includes {inc}, which is in no layer folder")
            elif target != own and target not in below:
                errors.append(f"{shown}:{n}: {own} includes {inc} ({target} is not below it)")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.normpath(root)
    include_dirs = [os.path.join(root, "src"), os.path.join(root, "tests")]
    errors = []
    for top in ("src", "tests", "bench"):
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if d not in ("node_modules", "corpus"))
            for name in sorted(filenames):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                shown = os.path.relpath(path, root)
                rel = os.path.relpath(path, base).replace(os.sep, "/")
                own = "bench" if top == "bench" else folder_of(rel)
                if own is None:
                    errors.append(f"{shown}: lies in no layer folder")
                    continue
                below = closure(TOP[own] if own in TOP else LAYERS[own])
                if top == "tests" and own != "support":
                    below.add("support")  # every test program links the test support
                check_file(path, shown, own, below, include_dirs, errors)
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} include(s) reach a folder that is not below their own", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
