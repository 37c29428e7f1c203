#!/usr/bin/env python3
"""The layering check on small trees made for each case."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")


def run(files):
    """Writes {path: text} under a fresh root and runs the check on it."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return r.returncode, r.stdout


class CheckLayers(unittest.TestCase):
    def test_includes_by_direction(self):
        base = {"src/core/base/json.h": "#pragma once\n"}
        cases = [
            # (file, include, passes)
            ("src/core/model/records.h", "core/base/json.h", True),
            ("src/core/base/paths.h", "core/model/records.h", False),  # up
            ("src/core/restore/restore.cpp", "core/scanner/tree.h", True),  # through cleanup
            ("src/core/monitor/sampler.h", "core/scanner/tree.h", False),  # across
            ("src/core/scanner/scan.h", "core/cleanup/staging.h", False),  # up, among subsystems
            ("src/bridge/bridge.h", "shell/app.h", False),
            ("tests/core/restore/restore_test.cpp", "core/cleanup/cleanup_fixture.h", True),
            ("tests/core/base/util_test.cpp", "core/commands/dispatcher.h", False),
            ("tests/core/base/util_test.cpp", "support/temp_home.h", True),
            ("tests/support/temp_home.cpp", "core/model/records.h", False),
        ]
        for rel, inc, passes in cases:
            with self.subTest(file=rel, include=inc):
                target = os.path.join("src" if not inc.endswith("_fixture.h") else "tests", inc)
                if inc.startswith("support/"):
                    target = os.path.join("tests", inc)
                files = dict(base)
                files[target] = "#pragma once\n"
                files[rel] = '#pragma once\n\n#include <vector>\n#include "%s"\n' % inc
                rc, out = run(files)
                if passes:
                    self.assertEqual(rc, 0, out)
                else:
                    self.assertNotEqual(rc, 0)
                    self.assertIn("%s:4: " % rel, out)
                    self.assertIn(inc, out)

    def test_a_file_outside_the_folders_is_named(self):
        rc, out = run({"src/core/loose.h": "#pragma once\n"})
        self.assertNotEqual(rc, 0)
        self.assertIn("src/core/loose.h", out)


if __name__ == "__main__":
    unittest.main()
